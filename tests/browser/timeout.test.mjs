// A session the server ended for being idle: the next tap shows the invalid-session message and
// the page starts a new session.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, shot, byName, finish, setUp } from './harness.mjs';

// The server looks for idle sessions every five seconds. Four seconds of idleness leaves the
// reloaded page time to send its first request on a busy machine before its session counts as idle.
const env = setUp({ server: { settings: { SessionTimeout: 4000 } } });

test('a timed-out session: message, then a new session', async () => {
  const page = await openSession(env.browser, env.server);
  const oldSid = await page.evaluate(() => window.ewaiter.boot.sid);
  await page.waitForTimeout(10000);
  await byName(page, 'Tap').click();
  const alert = page.locator('ion-alert');
  await alert.waitFor({ state: 'visible' });
  assert.equal((await alert.locator('.alert-message').innerText()).trim(), 'Час очікування вичерпано. Сесія закрита.');
  await shot(page, 'timeout-01-message');
  await Promise.all([page.waitForEvent('load'), alert.locator('button.alert-button').click()]);
  await page.waitForSelector('.ew-page ion-title', { state: 'visible' });
  assert.notEqual(await page.evaluate(() => window.ewaiter.boot.sid), oldSid);
  assert.deepEqual(env.browser.violations, []);
  await finish(page);
});
