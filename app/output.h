// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Standard output of the command-line modes: buffered writes to descriptor 1 that
// remember the first failure, so that a mode whose lines could not be written ends
// with a failing status instead of looking successful.

#include <array>
#include <streambuf>

namespace app {

class Output : public std::streambuf {
public:
    explicit Output(int fd = 1) : fd_(fd) { setp(buf_.data(), buf_.data() + buf_.size()); }
    ~Output() override { (void)drain(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Writes out what is buffered; false once any write has failed.
    [[nodiscard]] bool drain();
    // The errno of the first failed write, 0 when every write went out.
    [[nodiscard]] int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override { return drain() ? 0 : -1; }

private:
    int fd_;
    int error_ = 0;
    std::array<char, 8192> buf_{};
};

// Ends a command-line mode whose lines went to `output`: drains it and gives the
// exit status. A failed write is told on standard error (status 1); a reader that
// went away (EPIPE) ends the process silently by SIGPIPE, as any Unix filter ends.
[[nodiscard]] int finishOutput(Output& output);

} // namespace app
