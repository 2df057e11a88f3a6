// Recordings, replays and screenshots in the window: F9 (or the menu's RECORDING row) starts and
// stops a recording into <config>/dravonek/recordings, --play FILE replays one with the player's
// own keys ignored, and F12 writes the beam renderer's picture as a PNG into the pictures folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "game.h"
#include "recording.h"

namespace app {

struct recorder {
  ~recorder();

  recording::writer out;         // open while recording
  uint64_t recordFrom = 0;       // the machine's tick count when the recording started
  uint64_t replayFrom = 0;       // and when the replay started
  std::string recordingsFolder;  // "" until first needed: <config>/dravonek/recordings
  std::string picturesFolder;    // "" until first needed: the pictures folder's Dravonek
  std::optional<recording::recording> replay;
  std::unique_ptr<recording::player> player;
  bool replayOver = false;              // the replay has played its last tick; the machine holds
  std::string verdict;                  // its toast, shown for as long as the machine holds
  bool shotWanted = false;              // F12 was pressed; the next drawn frame is written
  std::thread shotWriter;               // writes the last screenshot's PNG off the game loop
  std::atomic<bool> shotFailed{false};  // set by shotWriter when the PNG could not be written
  std::string shotName;                 // the last screenshot's file name
  bool overlaid = true;  // the last frame drawn had the menu, a message or PAUSED over it
  std::vector<uint16_t> shotPixels;
};

// The recorder of g, made on first use.
recorder& recorderOf(game& g);

// Global keys of the tick (F9, F12) and, during a replay, the player's keys dropped except the
// menu's and the window's own. Called before the rest of Update looks at the keys.
void recorderKeys(game& g);
// Starts or stops a recording (F9, the menu row).
void toggleRecording(game& g);
// Ends a recording (at exit); its file is complete afterwards.
void stopRecording(game& g);

// Starts replaying the file in the window: the machine restarts as the recording did. Error
// text when the file cannot be replayed on this machine.
std::string startReplay(game& g, const std::string& path);
bool replaying(const game& g);

// Before the machine is reset or replaced by a state outside a recording's inputs (a reset key,
// a state loaded, a rewind): a recording running is finished there, verifiable up to the jump,
// and a replay stops, the player's keys acting again. A jump made without this call is caught
// at the next tick by the machine's tick count: the recording then stops unfinished.
void recorderMachineJump(game& g);

// Around the machine's tick: before, once the player's inputs are mapped (false: the machine
// holds because a replay is over), and after it has run.
bool recorderBefore(game& g);
void recorderAfter(game& g);

// In Draw, before any menu or toast is laid over the picture: writes the screenshot F12 asked
// for. newFrame is the renderer's flag for this frame, cleared when the picture was drawn here.
void screenshotDraw(game& g, surface& screen, const picRect& r, std::span<const Stroke> light,
                    bool& newFrame, double& elapsed);

// Where recordings and screenshots go; the folders are made when missing.
std::string recordingsFolderFor(const std::string& configFolder);
std::string picturesFolderFor(const std::string& xdgPictures, const std::string& home,
                              const std::string& userDirsFile);
// "2026-12-31-23-59-07" for the local time t.
std::string timeStamp(std::time_t t);

}  // namespace app
