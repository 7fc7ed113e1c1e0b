// The page's three players once mounted: the monitor (frame_preview.js), the toolbar's sound
// (audio_preview.js) and the scene's mixed sound (scene_sound.js). Each mount sets its own, and
// each player asks the others here whether they play, so that one sound plays at a time; tests
// set stand-ins.
export const players = { framePreview: null, audioPreview: null, sceneSound: null };
