// Keys and presses for the PC: the keyboard's events by the physical key, and the page's
// buttons and the picture by pointer, all as set-1 scan codes the module takes in at its next
// look at the keyboard. The browser keeps its own keys.
import { scan_codes } from './keys.mjs';

// Keys the browser keeps, so that the page can still be reloaded or inspected; Tab moves the
// focus. With Ctrl, Alt or Meta held, a key is the browser's too (Alt+Left is Back), but for
// Alt+Enter, which is the page's fullscreen, as in the window.
const browser_keys = new Set(['F5', 'F12', 'Tab']);
// The page's own: Insert saves the picture (save.mjs). The PC has the key, but neither
// program reads it.
const page_keys = new Set(['Insert']);
const modifiers = new Set(['AltLeft', 'AltRight', 'ControlLeft', 'ControlRight', 'MetaLeft',
  'MetaRight', 'ShiftLeft', 'ShiftRight']);

export function make_input(page, { toggle_fullscreen }) {
  // Events for the PC, which takes them all in at its next look at the keyboard. Should it not
  // look for a long while, the oldest go first: a later key is never lost for an earlier one.
  const key_events = [];
  function send(code) {
    if (key_events.length >= 256) key_events.shift();
    key_events.push(code);
  }
  const held = new Set();  // keys of the keyboard the PC has seen go down and not up

  // A key of the keyboard by its KeyboardEvent.code: the make code or the break code; shift,
  // ctrl, alt and the locks are the machine's BIOS's to keep. False for a key the PC does not
  // have.
  function key(code, down) {
    const scan = scan_codes[code];
    if (scan === undefined) return false;
    if (!down) {
      if (!held.delete(scan)) return false;
      send(scan | 0x80);
      return true;
    }
    held.add(scan);
    send(scan);
    return true;
  }

  // On-screen presses last as long as the finger or button is down; the machine's keyboard
  // holds a quick one down for a frame, so that the intro, which looks once a frame, sees it.
  const holds = new Set();
  function hold(scan, button) {
    send(scan);
    if (button) button.classList.add('down');
    const h = { scan, button };
    holds.add(h);
    return h;
  }
  function let_go(h) {
    if (!holds.delete(h)) return;
    send(h.scan | 0x80);
    if (h.button) h.button.classList.remove('down');
  }
  // Once the program has ended no retrace comes: every press is over.
  function release_due() {
    if (page.ended === null) return;
    for (const h of [...holds]) let_go(h);
  }
  // A pointer that goes down on an element that `pressed(el)` gives a scan code for presses
  // that key until it comes up. Listened for on `area`, so that a canvas put in another's place
  // takes presses too.
  const pointer_holds = new Map();
  function press_on_pointer(area, pressed) {
    area.addEventListener('pointerdown', (e) => {
      const scan = pressed(e.target);
      if (scan === undefined || e.button !== 0 || page.ended !== null) return;
      e.preventDefault();  // the focus stays where it was, with the keys
      e.target.setPointerCapture?.(e.pointerId);
      pointer_holds.set(e.pointerId,
        hold(scan, e.target instanceof HTMLButtonElement ? e.target : null));
    });
    const up = (e) => {
      const h = pointer_holds.get(e.pointerId);
      if (h === undefined) return;
      pointer_holds.delete(e.pointerId);
      let_go(h);
    };
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      area.addEventListener(type, up);
    }
    area.addEventListener('contextmenu', (e) => {
      if (pressed(e.target) !== undefined) e.preventDefault();
    });
  }

  // A button that presses `scan`.
  function key_button(label, scan, title) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.title = title;
    b.dataset.scan = scan;
    // Enter on the focused button, or an assistive technology: a click that counts no press
    // of a pointer (detail 0). A pointer's click follows the press that was the key already,
    // however long it was held.
    b.addEventListener('click', (e) => {
      if (e.detail === 0 && page.ended === null) let_go(hold(scan, b));
    });
    return b;
  }

  function is_control(target) {
    return target instanceof Element && target.closest('a[href], button') !== null;
  }
  window.addEventListener('keydown', (e) => {
    if (e.code === 'F11' || (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter'))) {
      e.preventDefault();
      if (!e.repeat) toggle_fullscreen();
      return;
    }
    if (browser_keys.has(e.code) || page_keys.has(e.code) || e.ctrlKey || e.metaKey ||
        (e.altKey && !modifiers.has(e.code))) return;
    // Enter works the focused link or button; every other key is the program's, Space too.
    if ((e.code === 'Enter' || e.code === 'NumpadEnter') && is_control(e.target)) return;
    if (key(e.code, true)) e.preventDefault();
  });
  window.addEventListener('keyup', (e) => {
    if (key(e.code, false)) e.preventDefault();
  });
  // Keys held when the window loses the keyboard would otherwise stay down.
  window.addEventListener('blur', () => {
    for (const scan of held) send(scan | 0x80);
    held.clear();
  });

  return {
    key,
    key_button,
    press_on_pointer,
    release_due,
    next_key_event: () => (key_events.length ? key_events.shift() : -1),
  };
}
