#pragma once
// Per-project undo and redo history: whole-document snapshots, kept compact and shared.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "editor-commands/guarded.h"
#include "editor-commands/seams.h"
#include "editor-commands/snapshot.h"
#include "editor-protocol/command.h"
#include "project-model/project.h"

namespace editor_commands {

inline constexpr std::size_t kHistoryLimit = 100;

struct HistoryEntry {
  std::shared_ptr<const editor_protocol::EditorCommand> command;  // kept with the entry
  Snapshot before;  // the document as the interface sent it
  Snapshot after;   // the document as written back (the value the answer carried)
};

struct EditorHistory {
  std::deque<HistoryEntry> undo;  // oldest first
  std::deque<HistoryEntry> redo;  // most recently undone last
  std::size_t limit = kHistoryLimit;
  // The snapshot last handed to the interface for this project; the next request usually
  // sends exactly that document back, which then needs no second copy.
  Snapshot shown;
  ChunkPool chunks;
  // The typed document whose written text is kept_for, held so that a request sending that text
  // back byte for byte is applied without reading it again. It stands for `shown` only while
  // kept_for is shown; whoever edits it takes it out first.
  std::unique_ptr<project_model::Project> kept;
  Snapshot kept_for;
};

void history_push(EditorHistory& h, HistoryEntry entry);
// The last count entries as one, so one undo takes them all back (an edit the person asked for
// in one request that took several commands). False, and nothing changed, when there are
// fewer entries or something was undone since.
bool history_join(EditorHistory& h, std::size_t count);
// The before-snapshot to show, or null when the undo list is empty.
Snapshot history_undo(EditorHistory& h);
// The after-snapshot to show, or null when the redo list is empty.
Snapshot history_redo(EditorHistory& h);

// History key (the project's metadata.id) to its history.
using HistoryMap = std::unordered_map<std::string, EditorHistory>;

// The editing part of the application state.
class EditorState {
 public:
  EditorState();  // random ids, the system clock
  EditorState(IdSource& ids, Clock& clock);
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  IdSource& ids() { return *ids_; }
  Clock& clock() { return *clock_; }

  // The history map behind one lock that stays poisoned once a holder failed.
  Guarded<HistoryMap> histories;

  // Test seam: called inside the history lock by the four history commands, after the look-up
  // and before any change; an exception thrown here poisons the lock.
  std::function<void()> fault_in_history_lock;

 private:
  RandomIdSource own_ids_;
  SystemClock own_clock_;
  IdSource* ids_;
  Clock* clock_;
};

inline constexpr const char* kHistoryPoisoned = "editor history lock poisoned";

}  // namespace editor_commands
