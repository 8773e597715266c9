// What the page says: each program's notes and buttons, the notes for the kinds of input this
// device has, and, when the program cannot run, why and what to do. The words are plain
// functions of what they describe, so that tests can take them alone.

const esc = 0x01;
const space = 0x39;

export const programs = {
  intro: {
    title: 'intro',
    buttons: [['Esc', esc, 'Fades the picture to black and ends the intro']],
    keyboard: '<kbd>Esc</kbd> fades the picture to black and ends the intro.',
    touch: 'Tap <b>Esc</b> to fade the picture to black and end the intro.',
    pointer: 'So does the Esc button.',
    picture_tap: false,
    fullscreen_touch: 'tap it to come back to the buttons.',
  },
  cycler: {
    title: 'cycler',
    buttons: [['Space', space, 'Reverses the stream of colours'],
      ['End', esc, 'Sends Esc, which ends the cycler']],
    keyboard: '<kbd>Space</kbd> reverses the stream of colours; any other key ends the cycler.',
    touch: 'Tap the picture or <b>Space</b> to reverse the stream of colours, <b>End</b> to ' +
        'end the cycler.',
    pointer: 'The buttons send the same keys, and a click on the picture is a space.',
    picture_tap: true,
    fullscreen_touch: 'a tap still reverses the colours; leave fullscreen the way your ' +
        'browser does (Back, or a swipe) to reach End.',
  },
};
export const space_scan = space;

// The notes, as HTML, for a device with a keyboard, a touch screen or both.
export function describe_input(program, { touch, keyboard, can_fullscreen, can_lock_esc }) {
  const parts = [];
  if (keyboard) {
    parts.push(program.keyboard);
    if (!touch) parts.push(program.pointer);
    parts.push('Keys work wherever the focus is; Tab moves it and Enter works the button or ' +
        'link it is on.');
  }
  if (touch) parts.push(program.touch);
  if (can_fullscreen && keyboard) {
    parts.push('<kbd>F11</kbd>, <kbd>Alt</kbd>+<kbd>Enter</kbd> or Fullscreen show the ' +
        'picture alone and back; ' + (can_lock_esc
      ? 'in fullscreen Esc still reaches the program (hold it to leave).'
      : 'in fullscreen the first Esc leaves it and the next reaches the program.'));
  }
  if (can_fullscreen && touch) {
    parts.push('Fullscreen shows the picture alone; ' + program.fullscreen_touch);
  }
  return parts.join(' ');
}

// Short enough for one line on a phone, so that the picture above it stays where it is.
export const ended_text = (program, code) =>
  'The ' + program.title + ' has ended (return code ' + code + ').';

// The folder of a page at `location`, as a path on its machine: a POSIX path, a Windows drive
// path (file:///C:/...), or a network share (file://host/...) as //host/...
export function page_folder(location) {
  let path = location.pathname;
  try {
    path = decodeURIComponent(path);
  } catch {
    // Not UTF-8 once decoded: the encoded form is still a name the user can find.
  }
  let folder = path.replace(/\/[^/]*$/, '') || '/';
  if (/^\/[A-Za-z]:/.test(folder)) folder = folder.slice(1);
  if (location.host) folder = '//' + location.host + folder;
  return folder;
}

// The command that serves `folder`, for the shell of the system the folder is on: a POSIX
// shell's single quotes on Linux and macOS; on Windows (a drive or a share) PowerShell's, where
// nothing inside single quotes is expanded and a quote, straight or curly, is doubled.
export function serve_command(folder) {
  const windows = /^([A-Za-z]:|\/\/)/.test(folder);
  let word;
  // Words that need no quotes; PowerShell makes an array of a word with a comma, and more.
  if ((windows ? /^[\w./:-]+$/ : /^[\w./:@%+=,-]+$/).test(folder)) {
    word = folder;
  } else if (windows) {
    word = "'" + folder.replace(/['\u2018\u2019\u201a\u201b]/g, '$&$&') + "'";
  } else {
    word = "'" + folder.replace(/'/g, "'\\''") + "'";
  }
  return { shell: windows ? 'PowerShell' : 'a terminal',
    command: 'python3 -m http.server -d ' + word + ' 8000 --bind 127.0.0.1' };
}
