// The IND$FILE host behind the converter: a ready screen with a command field, the opening
// and closing screens, the upload prompts with frame validation, and the download frames.
// It changes its 3270 screen and says what the converter is to do; it paints nothing itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "sim_codec.h"
#include "sim_log.h"
#include "sim_painter.h"
#include "sim_rng.h"

namespace hostsim {

struct HostConfig {
    std::string putWords = "IND$FILE PTP";
    std::string getWords = "IND$FILE GTP";
    std::string hostDir = ".";
    bool useCrc = true;
    bool homeCursor = false;
    int blockSize = 1914;  // download frame, cells, header included
    bool emptyFrameEnds = true;  // an upload frame without data characters ends the file
    long cancelAfter = -1;
    long stopAfter = -1;
    long closeAfter = -1;
    long stopAfterTransfers = -1;  // the host answers nothing once this many transfers started
    bool rejectUp = false;   // every upload frame is rejected
    long badFrame = -1;      // the download frame after this many acknowledged is always painted damaged
    std::string closingText;  // --closing-text: ends every transfer that went through
    double strayChars = 0;    // --stray-chars: chance of a download frame painted with a stray character
};

// The data sets that transfers on all lines hold open, shared by every line's host: a data set
// is written by one transfer at a time, and read by any number while none writes it.
struct DataSetUse {
    int readers = 0;
    bool writer = false;
};

struct HostFiles {
    std::mutex mutex;
    std::map<std::string, DataSetUse> inUse;  // by host file name
};

enum class DataSetHold : std::uint8_t { None, Read, Write };

enum class HostState : std::uint8_t { Ready, Opening, UploadPrompt, DownloadFrame, Closing, Stopped };

// What kind of screen the host has just written, for the converter's faults.
enum class ScreenKind : std::uint8_t { Ready, Opening, Prompt, Frame, Closing };

enum class HostReply : std::uint8_t {
    None,       // nothing to show
    Echo,       // the screen changed where the operator typed
    NewScreen,  // the host wrote a new screen
    CloseLink,  // --close-after reached
};

struct HostStats {
    unsigned long framesUp = 0;
    unsigned long framesDown = 0;
    unsigned long rejected = 0;
    unsigned long transfers = 0;
    unsigned long completed = 0;
    unsigned long abandoned = 0;
    bool writeFailed = false;
};

struct Host {
    HostConfig config;
    Rng* rng = nullptr;
    SimLog log;
    HostFiles* files = nullptr;  // null: this host is the only one
    Screen screen;
    HostState state = HostState::Ready;
    ScreenKind kind = ScreenKind::Ready;
    int fieldStart = 0;
    int fieldEnd = 0;
    int typedEnd = 0;

    bool transferOpen = false;
    bool upload = false;
    std::string name;
    DataSetHold hold = DataSetHold::None;  // what this transfer holds in files
    std::string data;          // upload: bytes received; download: the host file
    std::size_t offset = 0;    // download: bytes sent in frames acknowledged so far
    std::size_t frameEnd = 0;  // download: offset after the frame on the screen
    bool frameIsEnd = false;   // download: the end-of-file frame is on the screen
    std::string frame;         // download: the frame on the screen
    bool strayShown = false;   // download: the screen shows the frame with a stray character
    unsigned sequence = 0;     // next sequence number to show
    char shownSequence = 'a';
    DataDecoder decoder;
    ShiftSet encoderSet = ShiftSet::Equals;
    unsigned long framesCounted = 0;
    unsigned long acceptedThisTransfer = 0;  // upload frames accepted, download frames acknowledged
    HostStats stats;
};

void StartHost(Host& host, const HostConfig& config, Rng* rng, const SimLog& log = SimLog{},
               HostFiles* files = nullptr);
// The ready screen again (a new client, or after the closing screen).
void ShowReadyScreen(Host& host, const char* message);

HostReply HostTyped(Host& host, char ch);
HostReply HostRight(Host& host);
HostReply HostEnter(Host& host);
HostReply HostCancel(Host& host);
// REDISPLAY: the screen to repaint, the true frame again after one with a stray character.
void HostRedisplay(Host& host);
// The client went away: an open transfer ends without its closing screen.
void HostClientGone(Host& host);

}  // namespace hostsim
