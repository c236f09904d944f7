#pragma once
// Keeps libraries quiet for a moment: while a QuietStderr lives, everything written to standard
// error (by the process's libraries as much as by us) goes nowhere. Image decoders print their
// complaints straight to standard error; the `--ocr` mode must print nothing but its result.
// It changes the process's standard error, so use it only while no other thread may log.
namespace quorrel {

class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved = -1;
};

}  // namespace quorrel
