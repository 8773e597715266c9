// The page's save controls (in index.html: Save picture, Save as drawn, Record clip, and the
// Insert key, which no program reads and browsers leave alone). What they do is in
// save/save_page.js, fetched with the save module the first time one is used, so that the page's
// first load carries none of it; until it has come, the frames of a clip begun wait here.
export function make_save(page, picture) {
  const drawn_button = document.getElementById('save-drawn');
  let saver = null;
  let loading = null;
  let early = null;  // a clip's retraces while the rest is on its way: [frame, pixels, colours]
  function use(act) {
    loading ??= new Promise((done) => {
      const s = document.createElement('script');
      s.src = 'save/save_page.js';
      s.onload = () => done(window.demos_saver(page, picture));
      s.onerror = () => done(null);
      document.head.append(s);
    }).then((s) => {
      saver = s;
      const progress = document.getElementById('save-progress');
      progress.hidden = !!s;
      if (!s) progress.textContent = 'Nothing can be saved: save/save_page.js did not load.';
      return s;
    });
    loading.then((s) => s && act(s));
  }

  const on_click = (id, act) => document.getElementById(id).addEventListener('click', act);
  // Folded notes close at a click in them, but for these: the progress line and the button that
  // stops a clip stay in view.
  on_click('save', (e) => e.stopPropagation());
  on_click('save-picture', () => use((s) => s.picture()));
  on_click('save-drawn', () => use((s) => s.drawn()));
  on_click('save-clip', () => {
    if (saver) return saver.clip(page.retraces);
    if (early) return early.push('stop');
    early = [];
    const start = page.retraces;
    use((s) => {
      s.clip(start);
      for (const f of early) (f === 'stop' ? s.clip() : s.take(...f));
      early = null;
    });
  });
  window.addEventListener('keydown', (e) => {
    if (e.code !== 'Insert' || e.ctrlKey || e.altKey || e.metaKey) return;
    e.preventDefault();
    if (!e.repeat) use((s) => s.picture());
  });

  return {
    // Each retrace's frame, as the module presents it.
    take(frame, pixels, colours) {
      if (drawn_button.hidden !== (page.look !== 'crt')) drawn_button.hidden = !drawn_button.hidden;
      if (saver) saver.take(frame, pixels, colours);
      else if (early && !early.includes('stop')) early.push([frame, pixels.slice(), colours.slice()]);
    },
    // No retrace comes after the program's end: a clip ends with it, and none can begin.
    program_ended() {
      if (saver) saver.program_ended();
      else if (early) early.push('stop');
      document.getElementById('save-clip').disabled = true;
    },
  };
}
