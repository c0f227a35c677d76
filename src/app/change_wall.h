#pragma once
// How long one wallpaper change keeps starting over after failed attempts.
//
// A failed attempt starts over with a new recount and a new pick, and nothing else stops the
// attempts while the cause lasts, so one change has to give up at some point; it then stops
// silently and the wallpaper stays as it was. Failures come in two kinds:
// - A picture that cannot be read or decoded fails on its own: the next pick is likely a
//   different picture. A folder where only one picture in twenty decodes still gets a good
//   one within 150 attempts with a chance of 1 - 0.95^150 > 99.9 %.
// - Everything else (the prepared file cannot be written, no desktop shell, the shell
//   refuses, the prepared file vanishes) is not cured by another pick, so three of those end
//   the change at once instead of 150 decodes later.
// Each attempt reads the picked file whole, so 150 attempts over large broken files could
// hold the program for minutes: the change also stops starting new attempts two seconds
// after it began.

#include "platform/clock.h"

namespace vistorra {

inline constexpr int kMaxChangeAttempts = 150;
inline constexpr int kMaxLastingChangeFailures = 3;
inline constexpr DurationMs kChangeRetryTimeMs = 2000;

enum class ChangeFailure {
    Picture, // the picked picture cannot be read or decoded
    Lasting, // a cause that a new pick does not remove
};

// The attempts left to one change, the nested change of a vanished prepared file included.
class ChangeBudget {
public:
    explicit ChangeBudget(Clock& clock) : clock_(clock), start_(clock.now()) {}

    // Whether another attempt may begin; counts it when it may.
    bool startAttempt();
    void failed(ChangeFailure failure);

    int attempts() const { return attempts_; }

private:
    Clock& clock_;
    LocalTimeMs start_;
    int attempts_ = 0;
    int lastingFailures_ = 0;
};

} // namespace vistorra
