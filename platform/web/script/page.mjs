// The page's half of the emulated PC, put together: the module (demos.js) calls demo_page's
// methods from the machine. Joined after the parts it imports, inside one function, into the
// page's only script.
import { make_input } from './input.mjs';
import { make_layout } from './layout.mjs';
import { make_picture } from './picture.mjs';
import { describe_input, ended_text, page_folder, programs, serve_command, space_scan }
  from './status.mjs';
import { make_stepper, test_log } from './test_hooks.mjs';

// The program is fetched at once, while the rest loads; see Module.instantiateWasm.
const wasm = fetch('demos.wasm')
  .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error('HTTP ' + r.status))));
// Said at once, whether or not the loader has come (or, paused for less motion, been asked for).
wasm.catch((e) => unreachable(e.message ?? String(e)));

const query = new URLSearchParams(location.search);
const chosen = query.has('cycler') || query.get('program') === 'cycler' ? 'cycler' : 'intro';
const program = programs[chosen];
const stepped = query.has('step');

const layout = document.getElementById('layout');
const screen = document.getElementById('screen');
const text_screen = document.getElementById('text-screen');
const notice = document.getElementById('notice');
const info = document.getElementById('info');
const status = document.getElementById('status');
const buttons = document.getElementById('buttons');
const fullscreen_button = document.getElementById('fullscreen');
const help = document.getElementById('help');

// The status line: what the program is doing, and what became of the look if crt failed; until
// the program ends or cannot run, when that is all it says.
let said = 'Loading…';
let look_note = '';
let stopped = false;
function say(text) {
  said = text;
  if (!stopped) status.textContent = look_note ? text + ' ' + look_note : text;
}

// The look is kept where the browser lets the page keep data; where it does not (site data
// blocked, storage throws), the page runs all the same and forgets it.
function stored_look() {
  try {
    return localStorage.getItem('demos-look');
  } catch {
    return null;
  }
}
function store_look(look) {
  try {
    localStorage.setItem('demos-look', look);
  } catch {
    // Not kept: the next page starts sharp.
  }
}

const page = {
  program: chosen,
  retraces: 0,         // retraces begun so far
  presented_frame: 0,  // the retrace whose picture the canvas shows
  behind: false,       // the last refresh wanted a frame not yet made (a busy machine)
  ended: null,         // the return code, once the program has ended
  text: '',            // what the text screen shows
  stepped,

  program_choice: () => (chosen === 'cycler' ? 1 : 0),
  present(frame, pixels, colours, dac) {
    picture.present(frame, pixels, colours, dac);
    this.retraces = frame;
    input.release_due();
  },
  video_mode(mode) {
    text_mode = mode === 0x03;
    text_screen.hidden = !text_mode;
    if (text_mode) { lines = ['']; row = 0; column = 0; show_text(); }
  },
  // Bytes for standard output, shown as DOS would on the text screen.
  print(bytes) {
    for (const b of bytes) {
      if (b === 13) { column = 0; continue; }
      if (b === 10) { ++row; column = 0; if (row >= lines.length) lines.push(''); continue; }
      const line = lines[row].padEnd(column);
      lines[row] = line.slice(0, column) + String.fromCharCode(b) + line.slice(column + 1);
      ++column;
    }
    show_text();
  },
  program_ended(code) {
    this.ended = code;
    stopped = true;
    status.textContent = ended_text(program, code);
    for (const b of [...key_buttons, fullscreen_button]) b.disabled = true;
    input.release_due();
    stepper?.settle();
    // What the program printed is on the text screen, which the picture alone would hide.
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  },
  next_key_event: () => input.next_key_event(),
  step_limit: () => stepper.step_limit(),
  step_wait: () => stepper.step_wait(),
};
window.demo_page = page;

let text_mode = false;
let lines = [''];
let row = 0;
let column = 0;
function show_text() {
  page.text = lines.join('\n');
  text_screen.textContent = page.text;
}

const picture = make_picture(page, {
  stepped,
  log: test_log(query),
  replaced() {
    arrange.watch_picture();
    arrange.place();
  },
  look_failed(why) {
    look_note = 'The crt look cannot be drawn here (' + why + '): the picture is sharp.';
    say(said);
  },
  look_changed() {
    if (page.look === 'crt') look_note = '';
    say(said);
    look_button.textContent = page.look === 'crt' ? 'Sharp' : 'CRT';
  },
});

// --- Fullscreen: the picture alone.
const can_fullscreen = document.fullscreenEnabled === true;
// Where the browser lets a page keep Esc in fullscreen, it still reaches the program.
const can_lock_esc = typeof navigator.keyboard?.lock === 'function';
function toggle_fullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (can_fullscreen && page.ended === null) {
    picture.canvas().requestFullscreen({ navigationUI: 'hide' })
        .then(() => can_lock_esc && navigator.keyboard.lock(['Escape']))
        .catch(() => {});
  }
}

const input = make_input(page, { toggle_fullscreen });
const stepper = stepped ? make_stepper(page, picture, input) : null;

// --- The notes, folded behind the ? button where the picture needs their room; folded and
// closed, only a screen reader has them, and Tab passes over their controls.
function show_help(open) {
  info.classList.toggle('open', open);
  help.setAttribute('aria-expanded', String(open));
  notes_reachable();
}
function notes_reachable() {
  const hidden = layout.classList.contains('folded') && !info.classList.contains('open');
  for (const el of info.querySelectorAll('a[href], button')) el.tabIndex = hidden ? -1 : 0;
}
help.addEventListener('pointerdown', (e) => e.preventDefault());
help.addEventListener('click', () => show_help(!info.classList.contains('open')));
info.addEventListener('click', () => show_help(false));

const arrange = make_layout({
  layout, screen, info, others: [text_screen, notice], picture: picture.canvas,
  sized: picture.render, folded_changed: notes_reachable,
});
arrange.watch_picture();

// --- The program's buttons, and presses on the picture.
const key_buttons = program.buttons.map(([label, scan, title]) => {
  const b = input.key_button(label, scan, title);
  buttons.insertBefore(b, fullscreen_button);
  return b;
});
input.press_on_pointer(buttons, (el) => (el.dataset?.scan ? Number(el.dataset.scan) : undefined));
if (program.picture_tap) {
  input.press_on_pointer(screen, (el) => (el.id === 'picture' ? space_scan : undefined));
} else {
  // The intro takes no taps; there one brings back the page and its buttons.
  screen.addEventListener('click', (e) => {
    if (e.target.id === 'picture' && document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    }
  });
}

document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement && can_lock_esc) navigator.keyboard.unlock();
  arrange.place();
});
fullscreen_button.hidden = !can_fullscreen;
fullscreen_button.addEventListener('pointerdown', (e) => e.preventDefault());
fullscreen_button.addEventListener('click', toggle_fullscreen);

// --- The look: switched at once, and kept for the next page where the browser allows.
const look_button = document.createElement('button');
look_button.id = 'look';
look_button.type = 'button';
look_button.textContent = 'CRT';
// Without WebGL 2 there is no crt to switch to; a stored crt says so, once, in the status.
look_button.hidden = !window.WebGL2RenderingContext;
look_button.addEventListener('click', () => {
  const want = page.look === 'crt' ? 'sharp' : 'crt';
  store_look(want);
  picture.set_look(want);
});
info.insertBefore(look_button, status);
picture.set_look(stored_look() === 'crt' ? 'crt' : 'sharp');

// --- What the page says, for the kinds of input this device has.
const fine_pointer = matchMedia('(any-pointer: fine)');
const touch_screen = matchMedia('(any-pointer: coarse)');
function describe() {
  const touch = touch_screen.matches;
  document.getElementById('keys').innerHTML = describe_input(program,
    { touch, keyboard: fine_pointer.matches || !touch, can_fullscreen, can_lock_esc });
}
fine_pointer.addEventListener('change', describe);
touch_screen.addEventListener('change', describe);
describe();

document.getElementById('pick-' + chosen).setAttribute('aria-current', 'page');
document.title = program.title + ' · VGA demos';
document.querySelector('link[rel=icon]').href = chosen + '.png';
picture.canvas().setAttribute('aria-label', 'The ' + program.title + '\'s picture');
arrange.place();

// --- Loading, and what the page says when the program cannot run.

function cannot_run(lines) {
  stopped = true;
  status.replaceChildren(...lines.flatMap((l, i) => (i ? [' ', ...l] : l)));
  notice.replaceChildren(...lines.map((l) => {
    const p = document.createElement('p');
    p.append(...l.map((part) => (typeof part === 'string' ? part : part.cloneNode(true))));
    return p;
  }));
  notice.hidden = false;
  stepper?.fail(status.textContent);
  for (const b of [...key_buttons, fullscreen_button]) b.disabled = true;
}
function code(text) {
  const c = document.createElement('code');
  c.textContent = text;
  return c;
}
// The program could not be fetched or compiled.
function unreachable(why) {
  if (location.protocol !== 'file:') {
    cannot_run([['The program (demos.wasm) did not load: ' + why + '.'],
      ['Reload the page to try again.']]);
    return;
  }
  const url = 'http://127.0.0.1:8000/' + location.search;
  const serve = serve_command(page_folder(location));
  cannot_run([['Browsers do not load this page\'s program (demos.wasm) from a file: serve ' +
      'its folder, for example in ' + serve.shell + ' with'],
    [code(serve.command)],
    ['and open ', code(url), '.']]);
}

window.Module = {
  // The page fetches the program itself, so that a fetch the browser refuses (a page opened
  // from a file) is reported rather than left loading for ever.
  instantiateWasm(imports, receive) {
    wasm.then((bytes) => WebAssembly.instantiate(bytes, imports)
      .then((r) => receive(r.instance, r.module), (e) => unreachable(e.message ?? String(e))));
    return {};
  },
  onRuntimeInitialized: () => say('Running the ' + program.title + '.'),
  onAbort: (what) => cannot_run([['The program stopped: ' + what]]),
};
function start() {
  const s = document.createElement('script');
  s.src = 'demos.js';
  s.onerror = () => unreachable('demos.js did not load');
  document.body.append(s);
}

// Where the system asks for less motion, the page waits to be asked: the picture moves and
// flashes.
if (matchMedia('(prefers-reduced-motion: reduce)').matches) {
  const go = document.createElement('button');
  go.id = 'start';
  go.type = 'button';
  go.textContent = 'Start';
  const why = document.createElement('p');
  why.textContent = 'Paused: your system asks for less motion, and the ' + program.title +
      '\'s picture moves and flashes.';
  notice.replaceChildren(why, go);
  notice.hidden = false;
  say(why.textContent + ' Start runs it.');
  go.addEventListener('click', () => {
    notice.hidden = true;
    say('Loading…');
    start();
  });
} else {
  start();
}
