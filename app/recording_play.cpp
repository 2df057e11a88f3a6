#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host_files.h"
#include "recording.h"
#include "recording_bytes.h"
#include "version.h"

namespace app::recording {

using namespace bytes;

tickInputs captureInputs(const board::Board& b) {
  tickInputs t;
  t.In = b.In;
  t.DSW0 = b.DSW0;
  t.DSW1 = b.DSW1;
  return t;
}

void applyInputs(board::Board& b, const tickInputs& t) {
  b.In = t.In;
  b.DSW0 = t.DSW0;
  b.DSW1 = t.DSW1;
}

uint64_t stateHash(const board::Board& b, std::vector<uint8_t>& scratch) {
  b.SaveState(scratch);
  return hashBytes(scratch);
}

namespace {

// Room for the state bytes of any later tick: a state's size moves with the sound the board
// holds between ticks (some kilobytes), so twice the first one's, and at least 64 KB.
void reserveState(const board::Board& b, std::vector<uint8_t>& scratch) {
  b.SaveState(scratch);
  scratch.reserve(std::max<size_t>(size_t{64} << 10, 2 * scratch.size()));
}

}  // namespace

std::string programVersion() {
  std::string v = kVersion;
  if (*kRevision) v += std::string(" (git ") + kRevision + ")";
  return v;
}

readResult ReadFile(const std::string& path) {
  auto data = readRegularFile(path, kMaxFile);
  if (!data) {
    readResult r;
    r.Error = "cannot read " + path;
    return r;
  }
  return Read(*data);
}

// writer

namespace {

// Writes all of bytes to fd; false when it cannot.
bool writeAll(int fd, const std::vector<uint8_t>& bytes, size_t from, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, bytes.data() + from + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

}  // namespace

struct writer::fileThread {
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint8_t> queued;     // whole chunks handed over, not yet taken
  std::vector<size_t> queuedEnds;  // where each of them ends in queued
  std::vector<uint8_t> writing;    // the chunks being written (the buffers swap)
  std::vector<size_t> writingEnds;
  bool stopping = false;
  bool failed = false;  // a write failed; set by the thread, read after it has ended
  std::thread t;

  explicit fileThread(int fd) {
    // Room for several seconds of blocks: the buffers keep their storage as they swap.
    for (auto* v : {&queued, &writing}) v->reserve(64 * 1024);
    queuedEnds.reserve(64);
    writingEnds.reserve(64);
    t = std::thread([this, fd] { run(fd); });
  }

  void run(int fd) {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return !queued.empty() || stopping; });
      if (queued.empty()) return;
      std::swap(queued, writing);
      std::swap(queuedEnds, writingEnds);
      lock.unlock();
      size_t from = 0;
      for (size_t end : writingEnds) {
        if (!failed && !writeAll(fd, writing, from, end - from)) failed = true;
        from = end;
      }
      writing.clear();
      writingEnds.clear();
      lock.lock();
    }
  }

  void hand(const std::vector<uint8_t>& chunk) {
    {
      std::lock_guard lock(m);
      queued.insert(queued.end(), chunk.begin(), chunk.end());
      queuedEnds.push_back(queued.size());
    }
    cv.notify_one();
  }

  // Writes what is still queued and ends the thread; false when a write failed.
  bool stop() {
    {
      std::lock_guard lock(m);
      stopping = true;
    }
    cv.notify_one();
    t.join();
    return !failed;
  }
};

writer::writer() = default;

writer::~writer() {
  // Not finished: what was recorded is written, without an end (the file replays unfinished).
  if (fd >= 0) close();
}

void writer::Abandon() {
  if (fd >= 0) close();
}

bool writer::close() {
  bool ok = thread ? thread->stop() : true;
  thread.reset();
  if (::close(fd) != 0) ok = false;
  fd = -1;
  return ok;
}

bool writer::writeChunk(const char type[4]) {
  chunk.clear();
  frameChunk(chunk, type, payload);
  if (thread) {
    thread->hand(chunk);
    return true;
  }
  // Before the thread starts (the header and the start state): written at once.
  if (!failed && !writeAll(fd, chunk, 0, chunk.size())) failed = true;
  return !failed;
}

std::string writer::Open(const std::string& p, const board::Board& b, bool fromPowerOn) {
  if (fd >= 0) return "a recording is already open";
  fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot write " + p + ": " + std::strerror(errno);
  path = p;
  failed = false;
  ticks = blockFirst = lastChange = 0;
  blockHasChange = false;
  // Room for a block's worst case, so recording allocates nothing in steady state.
  payload.reserve(kBlockTicks * (2 * 10 + 4) + 64);
  reserveState(b, scratch);
  chunk.reserve(payload.capacity() + kChunkFrame);
  previous = tickInputs{};
  previous.DSW0 = b.DSW0;
  previous.DSW1 = b.DSW1;

  chunk.assign(kMagic, kMagic + sizeof kMagic);
  const bool magic = writeAll(fd, chunk, 0, chunk.size());
  header h;
  h.ProgramVersion = programVersion();
  h.ROMSet = b.SetIdentity();
  h.DSW0 = b.DSW0;
  h.DSW1 = b.DSW1;
  h.NVRAM = b.NVRAM;
  payload.clear();
  putHeader(payload, h);
  bool ok = magic && writeChunk("HEAD");
  if (ok && !fromPowerOn) {
    b.SaveState(payload);
    ok = writeChunk("STAT");
  }
  payload.clear();
  if (!ok) {
    close();
    return "cannot write " + p;
  }
  thread = std::make_unique<fileThread>(fd);
  return {};
}

void writer::Before(const board::Board& b) {
  if (fd < 0) return;
  const tickInputs now = captureInputs(b);
  uint64_t mask = 0;
  for (int bit = 0; bit < kInputBits; bit++) {
    if (inputValue(now, bit) != inputValue(previous, bit)) mask |= 1u << bit;
  }
  if (mask == 0) return;
  const uint64_t from = blockHasChange ? lastChange + 1 : blockFirst;
  std::array<uint8_t, kInputBits> values{};
  for (int bit = 0; bit < kInputBits; bit++) values[bit] = inputValue(now, bit);
  putChange(payload, ticks - from, mask, values);
  lastChange = ticks;
  blockHasChange = true;
  previous = now;
}

void writer::endBlock(const board::Board& b) {
  const uint64_t count = ticks - blockFirst;
  if (count == 0) return;
  // The header goes in front of the entries gathered so far.
  std::vector<uint8_t>& entries = payload;
  uint8_t head[20];
  size_t n = 0;
  for (uint64_t x : {blockFirst, count}) {
    while (x >= 0x80) head[n++] = uint8_t(x | 0x80), x >>= 7;
    head[n++] = uint8_t(x);
  }
  entries.insert(entries.begin(), head, head + n);
  putU64(entries, stateHash(b, scratch));
  writeChunk("INPT");
  payload.clear();
  blockFirst = ticks;
  blockHasChange = false;
}

void writer::After(const board::Board& b) {
  if (fd < 0) return;
  ticks++;
  if (ticks - blockFirst >= kBlockTicks) endBlock(b);
}

std::string writer::Finish(const board::Board& b) {
  if (fd < 0) return {};
  endBlock(b);
  payload.clear();
  putVarint(payload, ticks);
  putU64(payload, stateHash(b, scratch));
  writeChunk("END ");
  if (!close()) return "cannot write " + path;
  return {};
}

// player

std::string player::Prepare(board::Board& b) {
  const header& h = rec->Head;
  if (h.ROMSet != b.SetIdentity()) {
    return "recording made on another ROM set than the one loaded";
  }
  b.DSW0 = h.DSW0;
  b.DSW1 = h.DSW1;
  b.NVRAM = h.NVRAM;
  b.Reset();
  if (!h.StartState.empty()) {
    if (std::string e = b.LoadState(h.StartState); !e.empty()) return "its start state: " + e;
  }
  reserveState(b, scratch);
  tick = 0;
  nextChange = nextCheckpoint = 0;
  current = startInputs(h);
  diverged.reset();
  finalMatched = false;
  return {};
}

void player::Before(board::Board& b) {
  while (nextChange < rec->Changes.size() && rec->Changes[nextChange].Tick <= tick) {
    const change& ch = rec->Changes[nextChange++];
    for (int bit = 0; bit < kInputBits; bit++) {
      if (!(ch.Mask & (1u << bit))) continue;
      const uint8_t v = isValueBit(bit) ? ch.Values[bit] : uint8_t(!inputValue(current, bit));
      setInputValue(current, bit, v);
    }
  }
  applyInputs(b, current);
}

void player::After(const board::Board& b) {
  tick++;
  const bool atCheckpoint =
      nextCheckpoint < rec->Checkpoints.size() && rec->Checkpoints[nextCheckpoint].Tick == tick;
  const bool atEnd = rec->Finished && tick == rec->Ticks;
  if (!atCheckpoint && !atEnd) return;
  const uint64_t h = stateHash(b, scratch);
  if (atCheckpoint) {
    if (!diverged && h != rec->Checkpoints[nextCheckpoint].Hash) diverged = tick;
    nextCheckpoint++;
  }
  if (atEnd) {
    finalMatched = h == rec->FinalHash;
    if (!diverged && !finalMatched) diverged = tick;
  }
}

bool player::Verified() const {
  return rec->Finished && tick == rec->Ticks && finalMatched && !diverged;
}

}  // namespace app::recording
