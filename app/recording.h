// Input recordings (.dvr): the machine is deterministic, so its start and the inputs it saw tick
// by tick are a complete record of a game. A file is a magic line followed by self-delimiting
// chunks, each with its own CRC-32:
//
//   HEAD  format version, program version, the ROM set's identity, both switch banks and the
//         non-volatile RAM at the start
//   STAT  the machine's state bytes at the start (absent for a recording from power-on)
//   INPT  one block of ticks: the first tick, the tick count, the input changes of those ticks
//         (only the inputs that changed, the tick as a gap from the previous change) and the
//         hash of the machine's state after the block's last tick
//   END   the tick count and the hash of the final machine state
//
// The writer hands every chunk to the system in one write, so a program that stops mid-way
// leaves whole chunks: such a file has no END, and it replays up to its last block ("unfinished").
// A chunk cut short or whose CRC does not match is damage, and the file is refused.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/board.h"

namespace app::recording {

inline constexpr uint16_t kFormatVersion = 1;
inline constexpr uint64_t kBlockTicks = 60;  // ticks per INPT chunk: one second of play
inline constexpr const char* kExtension = ".dvr";

// The inputs a recording carries, as bit numbers of a change mask. The switch banks are in it
// because the operator may change them on the switch screen while a recording runs.
enum inputBit : int {
  kCoin1 = 0,
  kCoin2,
  kService,
  kTilt,
  kTest,
  kFire1,
  kFire2,
  kFire3,
  kFire4,
  kDiagStep,
  kYokeX,  // these four carry a byte value
  kYokeY,
  kDSW0,
  kDSW1,
  kInputBits
};

// What the machine reads each tick besides its own memories.
struct tickInputs {
  board::Inputs In;
  uint8_t DSW0 = 0, DSW1 = 0;
  bool operator==(const tickInputs& o) const;
};
tickInputs captureInputs(const board::Board& b);
void applyInputs(board::Board& b, const tickInputs& t);

struct header {
  uint16_t FormatVersion = kFormatVersion;
  std::string ProgramVersion;
  uint64_t ROMSet = 0;  // the board's SetIdentity for the ROM set it was recorded on
  uint8_t DSW0 = 0, DSW1 = 0;
  std::array<uint8_t, 256> NVRAM{};
  std::vector<uint8_t> StartState;  // empty: from power-on
};

// One tick's changes, against the previous tick (the first against the switch banks of the
// header and board::Inputs' defaults).
struct change {
  uint64_t Tick = 0;
  uint16_t Mask = 0;                         // inputBit set: that input changed
  std::array<uint8_t, kInputBits> Values{};  // the new values of the changed inputs
};

struct checkpoint {
  uint64_t Tick = 0;  // ticks run when the hash was taken
  uint64_t Hash = 0;
};

struct recording {
  header Head;
  std::vector<change> Changes;          // in tick order, at most one per tick
  std::vector<checkpoint> Checkpoints;  // one per INPT chunk, in tick order
  uint64_t Ticks = 0;                   // ticks covered
  bool Finished = false;                // the END chunk is there
  uint64_t FinalHash = 0;               // with Finished: the state after Ticks ticks
};

// Reads a whole file's bytes; nothing and a message naming the damage when the bytes are not a
// recording this program can replay.
struct readResult {
  std::optional<recording> Recording;
  std::string Error;
};
readResult Read(std::span<const uint8_t> bytes);
readResult ReadFile(const std::string& path);
// The file bytes of a recording (its blocks end at its checkpoints); Read gives it back.
std::vector<uint8_t> encode(const recording& r);

// 64-bit FNV-1a.
uint64_t hashBytes(std::span<const uint8_t> bytes, uint64_t seed = 0xCBF29CE484222325ull);
// The hash of the machine's state; scratch keeps the bytes' storage between calls.
uint64_t stateHash(const board::Board& b, std::vector<uint8_t>& scratch);

std::string programVersion();

// Records ticks into a file. Open writes HEAD (and STAT); each tick the caller passes the inputs
// the machine is about to run with, and the machine after the tick; every kBlockTicks ticks one
// INPT chunk is handed to a thread that writes it (in one write, so that a program that stops
// leaves whole chunks), which a slow disk holds up instead of the tick. Finish writes the last
// block and END and waits for everything to be written.
class writer {
 public:
  writer();
  ~writer();
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  // Starts a recording of b as it is now; fromPowerOn: b has been reset and not run since.
  // Returns an error text, empty on success.
  std::string Open(const std::string& path, const board::Board& b, bool fromPowerOn);
  bool IsOpen() const { return fd >= 0; }
  void Before(const board::Board& b);
  void After(const board::Board& b);
  // Writes the last block and END; returns an error text, empty on success.
  std::string Finish(const board::Board& b);
  // Closes the file with what it holds and no END: it replays unfinished.
  void Abandon();
  uint64_t Ticks() const { return ticks; }
  const std::string& Path() const { return path; }

 private:
  struct fileThread;
  bool writeChunk(const char type[4]);
  void endBlock(const board::Board& b);
  // Waits for the chunks handed over to be written, stops the thread and closes the file.
  bool close();
  int fd = -1;
  std::unique_ptr<fileThread> thread;  // while open: writes the chunks handed to it
  std::string path;
  bool failed = false;
  tickInputs previous;
  uint64_t ticks = 0;       // ticks recorded
  uint64_t blockFirst = 0;  // first tick of the open block
  uint64_t lastChange = 0;  // tick of the block's last change (blockFirst - 1 before one)
  bool blockHasChange = false;
  std::vector<uint8_t> payload;  // the open block's entries, then a chunk's payload
  std::vector<uint8_t> chunk;    // a whole chunk as written
  std::vector<uint8_t> scratch;  // state bytes for hashing
};

// Plays a recording back into a board: the inputs before every tick, the checkpoints after.
class player {
 public:
  explicit player(const recording& r) : rec(&r) {}

  // Makes b the machine the recording starts from: the switch banks, the non-volatile RAM, a
  // reset and the start state. b's Frame callback should be set beforehand. Error text when the
  // ROM set is another or the start state does not load.
  std::string Prepare(board::Board& b);
  bool Done() const { return tick >= rec->Ticks; }
  uint64_t Tick() const { return tick; }
  void Before(board::Board& b);
  void After(const board::Board& b);
  // The first tick after which the machine's state differed from the recording's, if any.
  std::optional<uint64_t> DivergedAt() const { return diverged; }
  // After the last tick: true when the final state matched (always false while unfinished).
  bool Verified() const;

 private:
  const recording* rec;
  uint64_t tick = 0;
  size_t nextChange = 0;
  size_t nextCheckpoint = 0;
  tickInputs current;
  std::optional<uint64_t> diverged;
  bool finalMatched = false;
  std::vector<uint8_t> scratch;
};

}  // namespace app::recording
