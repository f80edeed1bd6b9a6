// The "seen" mark: what the host screen showed when the program typed a key that
// the host answers.  A screen counts as the host's answer only if it differs from
// the mark, judged by content, not by paint: a repaint of the same screen (after a
// REDISPLAY, say) is no answer, and neither is a closing screen left standing from
// the previous transfer.
//
//   MarkScreenSeen       the screen as a key goes out; an answer must change row 0
//                        or the cursor
//   MarkScreenBeforeCommand
//                        the screen before the host command is typed; the first
//                        screen must change row 0 itself, since the echo of the
//                        command moves the cursor whatever the host does
//   IsHostAnswer         whether the screen differs from the mark as its rule asks
//
// The frame waits (WaitForFrame) ask IsHostAnswer of every screen they recognise,
// but for a rejection, which the host paints alike each time and which
// MarkScreenStale tells apart instead.
#pragma once
#include <array>
#include <cstdint>

#include "term/host_screen.h"

namespace tavro {

struct ScreenMark {
    std::array<uint8_t, kScreenColumns> topRow{};
    uint16_t cursorCell = 0;
    bool taken = false;             // no mark: every screen is new
    bool topRowMustChange = false;  // the first screen of a transfer
};

void MarkScreenSeen(ScreenMark& mark, const HostScreen& screen);
void MarkScreenBeforeCommand(ScreenMark& mark, const HostScreen& screen);
bool IsHostAnswer(const ScreenMark& mark, const HostScreen& screen);

}  // namespace tavro
