// The page's saving, off its thread: the save module (save.js, the Linux programs' PNG and GIF
// code) runs here, so that the page keeps drawing at 70 Hz while a clip is coded.
//
// Messages in, handled in order:
//   {what: 'picture', id, pixels, colours}   the screenshot of a frame
//   {what: 'clip_begin', id}                 a clip from the next frame on
//   {what: 'clip_frame', frame, pixels, colours}
//                                            a frame of it (frame: retraces since it began, from 1)
//   {what: 'clip_end'}                       the clip is over
// and out: {what: 'file', id, bytes} for the picture or clip of that id, or {what: 'failed', id,
// why}; {what: 'coded', frame} as a clip's frames are taken. Frames are 320 x 200 DAC entry numbers and the
// DAC's 256 colours as 0x00RRGGBB.
'use strict';
importScripts('save.js');

let module = null;
let pixels_at = 0;
let colours_at = 0;
let clip_id = null;  // the clip being made
let work = make_save_module().then((m) => {
  module = m;
  pixels_at = m._malloc(64000);
  colours_at = m._malloc(1024);
});

function put_frame(pixels, colours) {
  module.HEAPU8.set(pixels, pixels_at);
  module.HEAPU32.set(colours, colours_at >> 2);
}

// The file the module finished, or why it could not.
function hand_over(id, size) {
  if (size < 0) {
    postMessage({ what: 'failed', id, why: module.UTF8ToString(module._save_error()) });
    return;
  }
  const at = module._save_bytes();
  const bytes = module.HEAPU8.slice(at, at + size);
  module._save_release();
  postMessage({ what: 'file', id, bytes }, [bytes.buffer]);
}

function handle(m) {
  if (m.what === 'picture') {
    put_frame(m.pixels, m.colours);
    hand_over(m.id, module._save_png(pixels_at, colours_at));
  } else if (m.what === 'clip_begin') {
    module._save_clip_begin();
    clip_id = m.id;
  } else if (m.what === 'clip_frame' && clip_id !== null) {
    put_frame(m.pixels, m.colours);
    const taken = module._save_clip_frame(m.frame, pixels_at, colours_at);
    if (taken < 0) {
      hand_over(clip_id, taken);
      clip_id = null;
    } else if (m.frame % 8 === 0) {
      postMessage({ what: 'coded', frame: m.frame });
    }
  } else if (m.what === 'clip_end' && clip_id !== null) {
    hand_over(clip_id, module._save_clip_end());
    clip_id = null;
  }
}

onmessage = (e) => {
  work = work.then(() => {
    try {
      handle(e.data);
    } catch (why) {
      postMessage({ what: 'failed', id: e.data.id ?? clip_id, why: String(why) });
    }
  }, (why) => {
    postMessage({ what: 'failed', id: e.data.id, why: 'the save module did not load: ' + why });
    return Promise.reject(why);
  });
};
