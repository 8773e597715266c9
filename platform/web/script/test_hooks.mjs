// For tests, by the page's query: ?log keeps window.demos_log, a line per animation frame
// ({t, shown, wanted, behind}: its time, the retrace whose frame it shows, the one the pacing
// wanted, and how many retraces the machine was behind that); ?step runs the PC by the test's
// clock through window.demos_step:
//   ready              resolves once the program runs, stopped at retrace 0
//   run_to(n)          runs until retrace n has begun, draws its frame as the page does, and
//                      resolves to {retrace, ended, status} (status: the return code, once ended)
//   key_down(code), key_up(code)
//                      a key by KeyboardEvent.code, taking effect at the current retrace
//   retrace()          the retrace begun last
//   frame()            {indices, palette} of the frame drawn last: Uint8Array(64000) of DAC
//                      entries and Uint8Array(768) of 6-bit R, G, B

export const test_log = (query) => (query.has('log') ? (window.demos_log = []) : null);

// The module's side: step_limit() (the machine stops as that retrace begins) and
// step_wait(), which the stopped machine waits on; settle() when the program ended, fail(why)
// when it cannot run.
export function make_stepper(page, picture, input) {
  let limit = 0;
  let resume = null;  // lets the stopped machine go on
  let asked = null;   // the run_to waiting for the machine: { n, done }
  let ready;
  function settle() {
    ready.done();
    if (!asked || (resume === null && page.ended === null)) return;
    picture.show_latest();
    const { done } = asked;
    asked = null;
    done({ retrace: page.retraces, ended: page.ended !== null, status: page.ended });
  }
  window.demos_step = {
    ready: new Promise((done, fail) => { ready = { done, fail }; }),
    run_to(n) {
      return new Promise((done) => {
        asked = { n, done };
        limit = Math.max(limit, n);
        if (resume && page.retraces < n && page.ended === null) {
          const r = resume;
          resume = null;
          r();
        } else {
          settle();
        }
      });
    },
    key_down: (code) => { input.key(code, true); },
    key_up: (code) => { input.key(code, false); },
    retrace: () => page.retraces,
    frame() {
      const f = picture.shown();
      return { indices: f ? f.pixels.slice() : new Uint8Array(64000),
        palette: f ? f.dac.slice() : new Uint8Array(768) };
    },
  };
  return {
    step_limit: () => limit,
    step_wait: () => new Promise((r) => { resume = r; settle(); }),
    settle,
    fail: (why) => ready.fail(new Error(why)),
  };
}
