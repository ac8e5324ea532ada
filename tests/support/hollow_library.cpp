// SPDX-License-Identifier: GPL-3.0-or-later
// A shared library that is no libflatpak, built under its name (libflatpak.so.0): it
// loads, and holds none of the functions the program takes from libflatpak.
extern "C" {
int roomwell_hollow_library = 0;
}
