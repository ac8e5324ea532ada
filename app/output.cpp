// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/output.h"

#include "core/foundation.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace app {

bool Output::drain() {
    const char* p = pbase();
    while (error_ == 0 && p < pptr()) {
        const ssize_t n = ::write(fd_, p, size_t(pptr() - p));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            break;
        }
        p += n;
    }
    // After a failure the rest is dropped: nothing more can reach the reader.
    setp(buf_.data(), buf_.data() + buf_.size());
    return error_ == 0;
}

Output::int_type Output::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int finishOutput(Output& output) {
    if (output.drain()) return 0;
    const int e = output.error();
    if (e == EPIPE) {
        // The disposition may have been inherited as ignored, or the signal blocked.
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
        std::raise(SIGPIPE);
        return 128 + SIGPIPE;
    }
    std::cerr << core::L("roomwell: cannot write the output: ",
                         "roomwell: η έξοδος δεν μπορεί να γραφτεί: ")
              << std::strerror(e) << '\n';
    return 1;
}

} // namespace app
