#pragma once
// How long one wallpaper change keeps starting over after failed attempts.
//
// A failed attempt starts over with a new recount and a new pick, and nothing else stops the
// attempts while the cause lasts, so one change has to give up at some point; it then stops
// silently and the wallpaper stays as it was. Failures come in two kinds:
// - A picture that cannot be read or decoded fails on its own. It is left out of the change's
//   further draws while its file stays the same, so the change tries each picture at most
//   once and shows a readable one whenever one exists among the first 1,000 it tries; when
//   every picture has failed, it stops.
// - Everything else (the prepared file cannot be written, no desktop shell, the shell
//   refuses, the prepared file vanishes) is not cured by another pick, so three of those end
//   the change at once instead of many decodes later.
// Each attempt reads the picked file whole, so many attempts over large broken files could
// hold the program for minutes: the change also stops starting new attempts two seconds
// after it began. The bound on attempts holds where the clock cannot be trusted.

#include "platform/clock.h"
#include "wallpaper/scan.h"

namespace vistorra {

inline constexpr int kMaxChangeAttempts = 1000;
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

    // The pictures that failed so far: further draws of this change leave them out, so that
    // it shows a readable picture within its bound whenever there is one.
    FailedPictures failedPictures;

private:
    Clock& clock_;
    LocalTimeMs start_;
    int attempts_ = 0;
    int lastingFailures_ = 0;
};

} // namespace vistorra
