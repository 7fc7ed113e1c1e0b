/*
 * Keeps undo and redo as two lists with the newest entry at the back. Undo moves an entry across
 * and returns its before snapshot, redo moves it back and returns its after snapshot, and a new
 * push drops whatever could be redone.
 */
#include "editor-commands/history.h"

namespace editor_commands {

void history_push(EditorHistory& h, HistoryEntry entry) {
  h.redo.clear();
  h.undo.push_back(std::move(entry));
  while (h.undo.size() > h.limit) h.undo.pop_front();
}

// Merges the newest count entries into one: joining 3 of A, B, C, D leaves A and an entry from B's
// before to D's after.
bool history_join(EditorHistory& h, std::size_t count) {
  if (count < 2 || h.undo.size() < count || !h.redo.empty()) return false;
  HistoryEntry joined = std::move(h.undo.back());
  joined.before = h.undo[h.undo.size() - count].before;
  h.undo.erase(h.undo.end() - static_cast<std::ptrdiff_t>(count), h.undo.end());
  h.undo.push_back(std::move(joined));
  return true;
}

Snapshot history_undo(EditorHistory& h) {
  // Null means there was nothing to undo.
  if (h.undo.empty()) return nullptr;
  h.redo.push_back(std::move(h.undo.back()));
  h.undo.pop_back();
  return h.redo.back().before;
}

Snapshot history_redo(EditorHistory& h) {
  if (h.redo.empty()) return nullptr;
  // No limit check: the entry came from the undo list.
  h.undo.push_back(std::move(h.redo.back()));
  h.redo.pop_back();
  return h.undo.back().after;
}

EditorState::EditorState() : ids_(&own_ids_), clock_(&own_clock_) {}
// The caller's source and clock are borrowed and must outlive this state.
EditorState::EditorState(IdSource& ids, Clock& clock) : ids_(&ids), clock_(&clock) {}

}  // namespace editor_commands
