/*
 * Runs one reading per terminal type over the same received bytes, drops those that fit badly, and
 * carries the best one's screen and answers over to the real terminal. StartTypeLearning sets the
 * readings up; LearnFromHeld then follows newly held bytes and JudgeLearnedReadings a look for a
 * frame, and both finish by showing the best reading and settling if it is alone. Stream positions
 * tie the parts together: terminal.history.total is where the held bytes begin, and a reading's
 * tally.position is how far it has come. Settling destroys the TypeLearning, so no reference into
 * it may be used afterwards.
 */
#include "term/type_learning.h"

#include <algorithm>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"
#include "port/port_driver.h"
#include "port/receive_buffer.h"
#include "term/receive_pump.h"
#include "term/terminal.h"
#include "term/terminal_types.h"
#include "term/type_scoring.h"

namespace tavro {

namespace {

constexpr char kLearningLabel[] = "learning";

using Readings = std::vector<std::unique_ptr<TypeReading>>;

// The reading on the host screen: the fewest unknown sequences, the first in table order.
const TypeReading& InForce(const TypeLearning& learning) {
    // min_element returns the first of equals, which gives the table-order tie-break. The list
    // must not be empty, since the result is dereferenced.
    return **std::min_element(learning.candidates.begin(), learning.candidates.end(),
                              [](const auto& a, const auto& b) { return a->tally.unknown < b->tally.unknown; });
}

// Every reading takes in the held bytes it has not read yet.
void ReadHeldBytes(const Terminal& terminal, TypeLearning& learning) {
    std::span<const uint8_t> held(terminal.received.bytes, terminal.received.held);
    uint64_t heldFrom = terminal.history.total;
    // With 1000 bytes consumed, 10 held and a reading at position 1004, the first 4 are skipped
    // and 6 offered. The position can't lie before heldFrom, because ShowBestReading consumes no
    // further than the slowest reading.
    for (auto& reading : learning.candidates) ReadAlong(*reading, held.subspan(reading->tally.position - heldFrom));
}

void DropClearMisfits(TypeLearning& learning) {
    // Taken before the erase, which moves the pointers about while it runs.
    uint32_t best = InForce(learning).tally.unknown;
    std::erase_if(learning.candidates,
                  [&](const auto& reading) { return ClearlyWorse(reading->tally.unknown, best, learning.escapes); });
}

void Give(Terminal& terminal, const TerminalAnswer& answer) {
    // KeepBell records a bell as an answer of no bytes.
    if (answer.count == 0) {
        RingBell(terminal);
    } else {
        terminal.duties.Reply(terminal.duties.context, answer.bytes, answer.count, answer.label);
    }
}

// What the reading in force owes for the stream since the last answers given.
void GiveAnswersDue(Terminal& terminal, TypeLearning& learning, const TypeReading& reading) {
    // Copied out first, because the erase below also empties the answers of the reading in force.
    // An answer carries the position where its step began, so one exactly at answeredThrough is
    // still due, and one before it has been dealt with.
    std::vector<TerminalAnswer> due;
    for (const TerminalAnswer& answer : reading.tally.answers)
        if (answer.position >= learning.answeredThrough) due.push_back(answer);
    // max keeps the mark from going back when a reading that has read less comes into force;
    // otherwise answers could be given twice.
    learning.answeredThrough = std::max(learning.answeredThrough, reading.tally.position);
    for (auto& candidate : learning.candidates)
        std::erase_if(candidate->tally.answers,
                      [&](const TerminalAnswer& answer) { return answer.position < learning.answeredThrough; });
    for (const TerminalAnswer& answer : due) Give(terminal, answer);
}

// The host screen shows the best reading, its answers are given, and the held
// bytes that every reading has read are consumed.
void ShowBestReading(Terminal& terminal, TypeLearning& learning) {
    const TypeReading& reading = InForce(learning);
    AdoptReading(terminal, reading);
    GiveAnswersDue(terminal, learning, reading);
    // With 1000 consumed, 20 held and readings at 1020 and 1015, 15 bytes go and 5 stay for the
    // slower one.
    uint64_t readByAll = terminal.history.total + terminal.received.held;
    for (const auto& candidate : learning.candidates) readByAll = std::min(readByAll, candidate->tally.position);
    uint64_t count = readByAll - terminal.history.total;
    // A count of 0 would mean "the examined bytes" to ConsumeReceived, hence the test.
    if (count > 0) ConsumeReceived(terminal, static_cast<uint16_t>(count), kLearningLabel);
}

void ShowLearnedType(Terminal& terminal, const TerminalType& type) {
    terminal.runState.learnedTermType = type.code;
    ReportTermType(terminal.reports.transfer, type.code);
}

// The one type left is the terminal's from now on; its reading is on the screen.
void Settle(Terminal& terminal, const TerminalType& type, uint32_t escapes) {
    TraceNote(FormatMessage("TERMTYPE=AUTO: %s, after %u escape sequences", type.name, escapes));
    if (terminal.runState.learnedTermType != type.code) ShowLearnedType(terminal, type);
    terminal.type = &type;
    // Comes last, as it frees the readings; type stays valid because it is a row of the static
    // table.
    terminal.learning.reset();
}

void SettleWhenOneIsLeft(Terminal& terminal, TypeLearning& learning) {
    if (learning.candidates.size() == 1) Settle(terminal, *learning.candidates.front()->terminal.type, learning.escapes);
}

std::vector<const TerminalType*> TypesOf(const Readings& readings) {
    std::vector<const TerminalType*> types;
    for (const auto& reading : readings) types.push_back(reading->terminal.type);
    return types;
}

bool AllAlike(const Readings& readings) {
    return std::all_of(readings.begin(), readings.end(),
                       [&](const auto& reading) { return SameReading(*reading, *readings.front()); });
}

// The first frame is shown, but more than one type reads everything alike: the
// first of them stands until the bytes part them.
void TakeForNow(Terminal& terminal, const TypeLearning& learning) {
    const TerminalType& type = *InForce(learning).terminal.type;
    TraceNote("TERMTYPE=AUTO: " + TypeNames(TypesOf(learning.candidates), "and") +
              " read the converter's output alike so far; " + type.name + " until they part");
    ShowLearnedType(terminal, type);
}

}  // namespace

// Does nothing when a type is set, already learned or being learned. All readings start from one
// snapshot, so later differences come from the parsers alone.
void StartTypeLearning(Terminal& terminal) {
    if (terminal.settings.termType != kTermTypeAuto || terminal.type || terminal.learning) return;
    auto learning = std::make_unique<TypeLearning>();
    TerminalSnapshot start = SnapshotOf(terminal);
    for (const TerminalType& type : TerminalTypes())
        learning->candidates.push_back(std::make_unique<TypeReading>(terminal, type, start));
    learning->answeredThrough = start.position;
    terminal.learning = std::move(learning);
    TraceNote("TERMTYPE=AUTO: the terminal type is learned from the converter's output");
}

bool TermTypeUndecided(const Terminal& terminal) {
    if (!terminal.learning || terminal.runState.learnedTermType != kTermTypeAuto) return false;
    return !AllAlike(terminal.learning->candidates);
}

void LearnFromHeld(Terminal& terminal, uint16_t before) {
    TypeLearning& learning = *terminal.learning;
    ReceiveBuffer& received = terminal.received;
    // Only the bytes from `before` on are counted; earlier ones, still held for a slow reading,
    // were counted when they came. `before` must not exceed held, and learning must be under way.
    learning.escapes += EscapesIn({received.bytes + before, static_cast<size_t>(received.held - before)});
    ReadHeldBytes(terminal, learning);
    DropClearMisfits(learning);
    ShowBestReading(terminal, learning);
    SettleWhenOneIsLeft(terminal, learning);
    WatchXclock(terminal);
}

void JudgeLearnedReadings(Terminal& terminal, const std::function<bool(const HostScreen&)>& showsAwaited) {
    if (!terminal.learning) return;
    TypeLearning& learning = *terminal.learning;
    std::vector<bool> shows;
    // Counts only readings that show the frame: with 0, 2 and 2 unknown and just the last two
    // showing it, both stay. UINT32_MAX left over means none shows it, and nobody drops out.
    uint32_t fewest = UINT32_MAX;
    for (const auto& reading : learning.candidates) {
        shows.push_back(showsAwaited(reading->terminal.screen));
        if (shows.back()) fewest = std::min(fewest, reading->tally.unknown);
    }
    if (fewest == UINT32_MAX) return;
    Readings staying;
    for (size_t i = 0; i < shows.size(); ++i)
        if (shows[i] && learning.candidates[i]->tally.unknown == fewest) staying.push_back(std::move(learning.candidates[i]));
    learning.candidates = std::move(staying);
    // Once a type has been taken, even for now, readings that differ no longer end the run; the
    // one in force is shown.
    bool firstFrame = terminal.runState.learnedTermType == kTermTypeAuto;
    if (!AllAlike(learning.candidates) && firstFrame) {
        std::vector<const TerminalType*> types = TypesOf(learning.candidates);
        std::string tries;
        for (const TerminalType* type : types)
            tries += (tries.empty() ? "TERMTYPE=" : " or TERMTYPE=") + std::string(TermTypeValue(*type));
        // The user is told which types it could be, and what to try.
        NoteAdvice(terminal.runState, "TERMTYPE=AUTO: " + TypeNames(types, "and") +
                                               " show the first frame, each its own way; try " + tries);
        FatalError(kTermTypeUndecided);
    }
    ShowBestReading(terminal, learning);
    if (learning.candidates.size() > 1 && firstFrame) TakeForNow(terminal, learning);
    SettleWhenOneIsLeft(terminal, learning);
}

void PutHostCell(Terminal& terminal, uint16_t cell, uint8_t ch) {
    terminal.screen.cells[cell] = ch;
    if (!terminal.learning) return;
    // Without this the next adopted reading would bring the old cell back to the host screen.
    for (auto& reading : terminal.learning->candidates) reading->terminal.screen.cells[cell] = ch;
}

std::string TermTypeLearnedLine(const Terminal& terminal) {
    if (terminal.settings.termType != kTermTypeAuto) return {};
    const TerminalType* type = FindTerminalType(terminal.runState.learnedTermType);
    if (!type) return {};
    std::string line = std::string("TERMTYPE=AUTO took ") + type->name + " from the converter's output";
    if (terminal.learning) {
        std::vector<const TerminalType*> others = TypesOf(terminal.learning->candidates);
        // Leaves the types still level with the one taken; once settled there is no learning and
        // the bracket is left out.
        std::erase(others, type);
        line += " (" + TypeNames(others, "and") + (others.size() == 1 ? " reads" : " read") + " it alike)";
    }
    return line + "; TERMTYPE=" + std::string(TermTypeValue(*type)) + " names it";
}

}  // namespace tavro
