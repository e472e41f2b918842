// Bounds for waits that a fault would make endless, so that it fails the test
// within seconds, naming what did not happen, instead of hanging the suite.

// promise's value; rejects, saying what did not happen, when it has not settled within ms.
export function within(promise, what, ms) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} (within ${ms} ms)`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

// Waits until check() returns a truthy value (polled), and returns it.
export async function eventually(check, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
