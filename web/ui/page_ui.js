// The parts of the open editor that the assistant's steps reach (and the window tests, as
// window.vorneloUi): the timeline, the monitor, the export dialog and the layout, filled in by
// app.js as the page starts.
export const pageUi = { timeline: null, preview: null, exportDialog: null, layout: null };
