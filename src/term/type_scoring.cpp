/*
 * Judges which terminal types read the converter's recent bytes better than the configured one.
 * NoteTermTypeHint drives it: ScoreTypes replays the remembered bytes on a fresh reading per type,
 * a second replay from the start of the wait marks the types that show the awaited screen, and
 * BetterFits turns the scores into a list of types. A list that is not empty becomes one advice in
 * the terminal's run state.
 */
#include "term/type_scoring.h"

#include <algorithm>

#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"
#include "port/receive_buffer.h"
#include "term/receive_pump.h"
#include "term/terminal.h"

namespace tavro {

uint32_t EscapesIn(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(std::count(bytes.begin(), bytes.end(), kEsc));
}

// Both margins must be met. With 30 escapes and a best of 1, a type with 6 unknown is 5 behind,
// but 5 * 5 is under 30; with 7 unknown it is clearly worse. Returning early when unknown < best
// keeps the unsigned subtraction from wrapping.
bool ClearlyWorse(uint32_t unknown, uint32_t best, uint32_t escapes) {
    if (escapes < kLeastEvidence || unknown < best) return false;
    uint32_t more = unknown - best;
    return more >= kLeastMargin && more * kMarginShare >= escapes;
}

std::vector<TypeScore> ScoreTypes(const Terminal& terminal, std::span<const uint8_t> bytes) {
    std::vector<TypeScore> scores;
    for (const TerminalType& type : TerminalTypes()) {
        TypeReading reading(terminal, type, BlankSnapshot());
        ReadAlong(reading, bytes);
        scores.push_back({&type, reading.tally.unknown, false});
    }
    return scores;
}

namespace {

// UINT32_MAX means that no score passed the test, which BetterFits uses to tell whether a type
// showed the awaited frame.
uint32_t FewestUnknown(std::span<const TypeScore> scores, bool (*counts)(const TypeScore&)) {
    uint32_t fewest = UINT32_MAX;
    for (const TypeScore& score : scores)
        if (counts(score)) fewest = std::min(fewest, score.unknown);
    return fewest;
}

bool Any(const TypeScore&) { return true; }
bool ShowsAwaited(const TypeScore& score) { return score.showsAwaited; }

// Matches by address, so the scores and the type asked for must point at the same table rows.
const TypeScore* ScoreOf(std::span<const TypeScore> scores, const TerminalType& type) {
    for (const TypeScore& score : scores)
        if (score.type == &type) return &score;
    return nullptr;
}

std::vector<const TerminalType*> TypesWith(std::span<const TypeScore> scores, bool (*counts)(const TypeScore&),
                                           uint32_t unknown) {
    std::vector<const TerminalType*> types;
    for (const TypeScore& score : scores)
        if (counts(score) && score.unknown == unknown) types.push_back(score.type);
    return types;
}

}  // namespace

std::vector<const TerminalType*> BetterFits(std::span<const TypeScore> scores, uint32_t escapes,
                                            const TerminalType& configured) {
    const TypeScore* own = ScoreOf(scores, configured);
    if (!own || own->showsAwaited) return {};
    // A reading that shows the awaited frame where the configured one does not
    // is the strongest evidence there is, also where both understand every sequence.
    uint32_t fewestShowing = FewestUnknown(scores, ShowsAwaited);
    if (fewestShowing != UINT32_MAX) {
        // A tie in unknown sequences is enough here, since the frame decides it.
        if (fewestShowing > own->unknown) return {};
        return TypesWith(scores, ShowsAwaited, fewestShowing);
    }
    uint32_t fewest = FewestUnknown(scores, Any);
    // With 40 escapes a best of 10 unknown still fits, as 10 * 4 is not over 40; a best of 11 ends
    // here.
    if (fewest * kFitShare > escapes || !ClearlyWorse(own->unknown, fewest, escapes)) return {};
    std::vector<const TerminalType*> contenders;
    // The configured type cannot be among these, having just failed the same test against the same
    // best.
    for (const TypeScore& score : scores)
        if (!ClearlyWorse(score.unknown, fewest, escapes)) contenders.push_back(score.type);
    return contenders;
}

std::string TypeNames(std::span<const TerminalType* const> types, const char* conjunction) {
    std::string names;
    for (size_t i = 0; i < types.size(); ++i) {
        if (i > 0) names += i + 1 == types.size() ? std::string(" ") + conjunction + " " : ", ";
        names += types[i]->name;
    }
    return names;
}

void NoteTermTypeHint(Terminal& terminal, const TerminalSnapshot& waitStart,
                      const std::function<bool(const HostScreen&)>& showsAwaited) {
    const TerminalType* configured = FindTerminalType(terminal.settings.termType);
    if (!configured) return;   // TERMTYPE=AUTO: the type it took has shown its frames
    std::vector<uint8_t> recent = RememberedBytes(terminal.history);
    std::vector<TypeScore> scores = ScoreTypes(terminal, recent);
    std::vector<uint8_t> sinceWait = RememberedSince(terminal.history, waitStart.position);
    // Without bytes since the wait began, showsAwaited stays false throughout and the unknown
    // counts alone decide.
    if (!sinceWait.empty()) {
        for (TypeScore& score : scores) {
            TypeReading reading(terminal, *score.type, waitStart);
            ReadAlong(reading, sinceWait);
            score.showsAwaited = showsAwaited(reading.terminal.screen);
        }
    }
    std::vector<const TerminalType*> fits = BetterFits(scores, EscapesIn(recent), *configured);
    if (fits.empty()) return;
    NoteAdvice(terminal.runState, "the converter's output looks like " + TypeNames(fits) + ", not " +
                                           configured->name + " as TERMTYPE= says");
}

}  // namespace tavro
