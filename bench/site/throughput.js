// Round trips per second: `call` runs with `inFlight` calls outstanding; the
// calls that end inside the measured span (after a warm-up) are counted.
// The runner is told when the span begins, so it can note the CPU time spent in it.
async function measureRate(call, { inFlight = 16, warmMs = 500, spanMs = 2000 } = {}) {
  const begin = performance.now() + warmMs;
  setTimeout(() => report({ event: "mark" }), warmMs);
  const end = begin + spanMs;
  let counted = 0;
  async function worker() {
    for (;;) {
      await call();
      const now = performance.now();
      if (now >= end) return;
      if (now >= begin) counted++;
    }
  }
  await Promise.all(Array.from({ length: inFlight }, worker));
  return { rate: counted / (spanMs / 1000), count: counted, inFlight, spanMs };
}

function report(record) {
  return fetch("/__report", { method: "POST", body: JSON.stringify(record) });
}

// Starts `run` a little after the load event, so start-up work is over.
function afterLoad(run) {
  window.addEventListener("load", () => {
    setTimeout(async () => {
      try {
        await report(Object.assign({ event: "throughput" }, await run()));
      } catch (error) {
        await report({ event: "throughput", error: String(error) });
      }
    }, 300);
  });
}
