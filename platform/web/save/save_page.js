// What the page's save controls do (script/save.mjs has the controls themselves): the frame on
// screen as the PNG the Linux programs write (1600 x 1200, each pixel a 5 x 6 block), the picture
// as the crt look draws it, and a clip as the GIF that `--record x.gif` makes of the same frames.
// The files are made by the programs' own PNG and GIF code (save.js) in a worker
// (save_worker.js). This script, the worker and the code are fetched the first time something is
// saved, so that none of them is part of the page's first load; nothing leaves the device.
'use strict';
window.demos_saver = (page, picture) => {
  const retrace_hz = 25175000 / 359200;
  const clip_limit_s = 60;
  const clip_limit = Math.round(clip_limit_s * retrace_hz);
  const clip_button = document.getElementById('save-clip');
  const progress = document.getElementById('save-progress');
  const say = (text) => { progress.hidden = false; progress.textContent = text; };

  let worker = null;
  let next_id = 0;
  const waiting = new Map();  // by request: what to do with the file the worker hands back
  function ask(message, transfer = []) {
    if (!worker) {
      worker = new Worker('save/save_worker.js');
      worker.onmessage = ({ data }) => {
        if (data.what === 'coded') return clip?.coded(data.frame);
        const done = waiting.get(data.id);
        waiting.delete(data.id);
        done?.(data.what === 'file' ? data.bytes : null, data.why);
      };
      worker.onerror = (e) => {
        e.preventDefault();
        for (const done of waiting.values()) done(null, 'the save module did not load');
        waiting.clear();
        worker = null;
      };
    }
    worker.postMessage(message, transfer);
  }

  const counts = {};
  function download(bytes, kind, type) {
    counts[kind] = (counts[kind] ?? 0) + 1;
    const [stem, extension] = kind.split('.');
    const name = `${page.program}${stem}-${String(counts[kind]).padStart(4, '0')}.${extension}`;
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    const kb = (bytes.size ?? bytes.length) / 1024;
    say(`Saved ${name} (${kb < 10 ? kb.toFixed(1) : Math.round(kb)} kB).`);
  }

  function save_picture() {
    const f = picture.shown();
    if (!f) return say('There is no picture to save yet.');
    const id = ++next_id;
    waiting.set(id, (bytes, why) => (bytes ? download(bytes, '.png', 'image/png')
      : say('The picture was not saved: ' + why + '.')));
    const pixels = f.pixels.slice();
    const colours = f.colours.slice();
    ask({ what: 'picture', id, pixels, colours }, [pixels.buffer, colours.buffer]);
  }
  // The crt look as the canvas shows it, at the canvas's size; its drawing buffer is kept.
  function save_drawn() {
    picture.render();
    picture.canvas().toBlob((blob) => (blob ? download(blob, '-crt.png', 'image/png')
      : say('The picture as drawn was not saved.')), 'image/png');
  }

  // A clip: the frames of the retraces after the press, up to the next press, the limit or the
  // program's end. They go to the worker as they come; once it is over the worker finishes the
  // frames it still has and the GIF.
  let clip = null;
  function start_clip(start) {
    const id = ++next_id;
    clip = { id, start, frames: 0, recording: true,
      coded(frame) {
        if (!this.recording) say(`Making the GIF: frame ${frame} of ${this.frames}…`);
      } };
    waiting.set(id, (bytes, why) => {
      clip = null;
      clip_button.disabled = page.ended !== null;
      clip_button.textContent = 'Record clip';
      if (bytes) download(bytes, '.gif', 'image/gif');
      else say('The clip was not saved: ' + why + '.');
    });
    ask({ what: 'clip_begin', id });
    clip_button.textContent = 'Stop clip';
    say(`Recording (up to ${clip_limit_s} s)…`);
  }
  function stop_clip() {
    if (!clip?.recording) return;
    clip.recording = false;
    clip_button.disabled = true;
    ask({ what: 'clip_end' });
    say(`Making the GIF: ${clip.frames} frames…`);
  }

  return {
    picture: save_picture,
    drawn: save_drawn,
    // Starts a clip after retrace `start`, or stops the one recording.
    clip(start) {
      if (!clip) start_clip(start);
      else stop_clip();
    },
    // Each retrace's frame, as the module presents it.
    take(frame, pixels, colours) {
      if (!clip?.recording) return;
      const n = frame - clip.start;
      if (n < 1) return;
      const p = pixels.slice();
      const c = colours.slice();
      ask({ what: 'clip_frame', frame: n, pixels: p, colours: c }, [p.buffer, c.buffer]);
      clip.frames = n;
      if (n % 35 === 0) say(`Recording: ${(n / retrace_hz).toFixed(0)} s of ${clip_limit_s} s…`);
      if (n >= clip_limit) stop_clip();
    },
    // No retrace comes after the program's end: a clip ends with it, and none can begin.
    program_ended() {
      stop_clip();
      clip_button.disabled = true;
    },
  };
};
