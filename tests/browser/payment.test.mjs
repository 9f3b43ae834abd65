// The card payment on the product with the demo venue: the bill menu's card item opens the payment
// dialog, which talks to the fake terminal program on a real TCP port; each road ends by reading
// the bill's row from the database (the server is stopped for that and started again).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openSession, shot, finish, idle, byName, alertText, closeAlert, login, runSql, querySql, setUp,
  demoVenue } from './harness.mjs';

const APP = process.env.EWAITER_APP;
const FAKE = process.env.EWAITER_FAKE_TERMINAL ?? (APP ? path.join(path.dirname(APP), 'fake_terminal') : '');
const skip = !APP && 'EWAITER_APP not set';

// Tables of one place each (a tap opens the bill at once), each with a bill of Ганна's holding
// 100.00 of colour 1 and 30.00 of colour 3.
const BILLS = { 'Картка 1': 7101, 'Картка 2': 7102, 'Картка 3': 7103 };

function venueSql() {
  let sql = '';
  let i = 0;
  for (const [name, key] of Object.entries(BILLS)) {
    const table = 90 + i;
    sql += `insert into XF_TABLES (IDKEY, IDPARENT, TEXT, PLACES, IDACTIVE, TABLEFT, TABTOP, TABWIDTH, TABHEIGHT, TABNO)
      values (${table}, 10, '${name}', 1, 0, ${20 + 120 * i}, 460, 100, 80, ${20 + i});\n`;
    sql += `insert into INVOICE03 (IDKEY, IDPARENT, IDPARAM, IDCOMPANY, IDDATE, IDNO, IDCURRENCY, RATEAMOUNT, USERNAME,
      IDDEPOT, INVOICEDISCOUNT, IDCASHJORNAL, SALEAMOUNT, IDSAVE, AMOUNTBACK, BANKAMOUNT1, BANKAMOUNT2, IDCLASS,
      XF_TABLE, XF_CHAIR, XF_PRINT1)
      values (${key}, ${key}, 0, 1, current_date, '${key}', 'UAH', 1, 'Ганна Коваль', 1, 0, 1001, 130, 0, 0, 0, 0, 1,
      ${table}, -1, 0);\n`;
    for (const [n, price, color] of [[1, 100, 1], [2, 30, 3]]) {
      sql += `insert into DEALERSHIP03 (IDKEY, IDINVOICE03, IDCOMMODITY, IDSCHEME, SALEPRICE, QUANTITYFACTOR,
        QUANTITYBOX, QUANTITY, SALEPRICEEXPECT, SALEPRICEDISCOUNT, SALEPRICEDOC, ISGO, CCOL7, XF_PRINT, IDCOLOR)
        values (${key * 10 + n}, ${key}, 1201, 0, ${price}, 1, 1, 1, ${price}, 0, ${price}, 0, '0', 1, ${color});\n`;
    }
    i++;
  }
  return sql;
}

// The fake terminal program with a script; `stop` ends it and gives the requests it was sent.
// Fakes still running when their test failed: ended with the file, or it would never end.
const fakes = new Set();

async function startFake(script) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ewaiter-fake-'));
  fs.writeFileSync(path.join(dir, 'script'), script);
  const proc = spawn(FAKE, [path.join(dir, 'script'), path.join(dir, 'requests')], { stdio: ['ignore', 'pipe', 'pipe'] });
  fakes.add(proc);
  proc.on('exit', () => fakes.delete(proc));
  let output = '';
  const port = await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => {
      output += d;
      const m = /PORT (\d+)/.exec(output);
      if (m) resolve(Number(m[1]));
    });
    proc.stderr.on('data', (d) => { output += d; });
    proc.on('exit', (code) => reject(new Error(`the fake terminal did not start (${code}): ${output}`)));
  });
  return {
    port,
    async stop() {
      const exited = new Promise((resolve) => proc.on('exit', resolve));
      proc.kill('SIGTERM');
      await exited;
      const lines = fs.readFileSync(path.join(dir, 'requests'), 'utf8').split('\n').filter(Boolean);
      fs.rmSync(dir, { recursive: true, force: true });
      return lines.map((l) => {
        const [conn, method, msgType, bytes] = l.split('\t');
        return { conn: Number(conn), method, msgType, bytes };
      });
    },
  };
}

const HANDSHAKE = `connection
expect PingDevice
reply {"method":"PingDevice","step":0,"error":false,"errorDescription":""}
connection
expect ServiceMessage identify
reply {"method":"identify","step":0,"error":false,"errorDescription":"","params":{"model":"A930","vendor":"PAX"}}
`;
const confirmed = (rrn) => `reply {"method":"Purchase","step":0,"params":{"rrn":"${rrn}","approvalCode":"456","invoiceNumber":"7","pan":"4111","issuerName":"VISA","merchant":"99","terminalId":"T1"},"error":false,"errorDescription":""}`;
const resultText = (rrn) => `RRN ${rrn}| AID 456| TID 7| PAN 4111| IssuerName VISA| MerchantID 99| TerminalID T1`;

// Points both terminals at the fake (every new session reads the settings again).
function terminalsAt(port) {
  const ini = path.join(env.server.dir, fs.readdirSync(env.server.dir).find((f) => f.endsWith('.ini')));
  let text = fs.readFileSync(ini, 'utf8');
  for (const [k, v] of Object.entries({ IP1: '127.0.0.1', IPPort1: port, IP2: '127.0.0.1', IPPort2: port })) {
    text = text.replace(new RegExp(`^${k}=.*$`, 'm'), `${k}=${v}`);
  }
  fs.writeFileSync(ini, text);
}

// Fakes still running when a test failed end with the file.
after(() => {
  for (const proc of fakes) proc.kill('SIGKILL');
});

const env = setUp({
  server: demoVenue('selvora', {
    settings: { POSTerminalColor1: '1,2', POSTerminalColor2: '3', Marchant1: 11, Marchant2: 22, IP1: '127.0.0.1', IP2: '127.0.0.1' },
    prepare: (db) => runSql(db, venueSql()),
  }),
}, { skip: !APP });

const top = (page, name) => byName(page, name).last();

// Ганна Коваль logs in and goes to the hall map.
async function toMap(page) {
  await login(page, '1111', 'Ганна Коваль');
  await top(page, 'UnimBitBtn1').click();
  await idle(page);
}

// From the map to the payment dialog of the bill on `table`.
async function openPayment(page, table) {
  await page.locator('.ew-page:not(.ew-covered) .ew-scrollbox .ew-button', { hasText: table }).first().click();
  await idle(page);
  await page.locator('.ew-page:not(.ew-covered) .ew-title-button[data-button-id="1"]').click();
  const menu = top(page, 'Billmenu');
  await menu.locator('.ew-menu-sheet').waitFor({ state: 'visible' });
  await menu.locator('.ew-menu-item:visible').nth(1).click();
  await idle(page);
  await top(page, 'UnimBitBtn4').waitFor({ state: 'visible' });
}

async function answer(page, text) {
  await page.locator('ion-alert button', { hasText: text }).click();
  await page.locator('ion-alert').waitFor({ state: 'detached' });
}

// Waits until the running payment has ended (the stop button hidden and close enabled again).
async function paymentEnded(page) {
  await page.waitForFunction(() => {
    const close = [...document.querySelectorAll('[data-ew-name="UnimBitBtn4"]')].pop();
    return close && !close.closest('[disabled]') && !close.hasAttribute('disabled') &&
      !close.classList.contains('ew-disabled');
  }, null, { timeout: 60000 });
  await idle(page);
}

const memo = (page) => top(page, 'TitleMemo').locator('textarea').inputValue();

async function row(key) {
  let r;
  await env.server.restart((db) => {
    r = querySql(db, `select BANKAMOUNT1, BANKAMOUNT2, BANKTEXT1, BANKTEXT2, IDPARAM, AMOUNTBACK, IDSAVE, SALEAMOUNT
      from INVOICE03 where IDKEY=${key}`)[0];
  });
  return r;
}

test('card payment: terminal 1, then terminal 2, then close', { skip }, async () => {
  const fake = await startFake(`${HANDSHAKE}connection
expect Purchase
status 9 1
pause 3000
${confirmed('111')}
${HANDSHAKE}connection
expect Purchase
${confirmed('222')}
`);
  terminalsAt(fake.port);
  const page = await openSession(env.browser, env.server);
  await toMap(page);
  await openPayment(page, 'Картка 1');
  assert.equal(await top(page, 'BankP1').isVisible(), true);
  assert.equal(await top(page, 'BankP2').isVisible(), true);
  await shot(page, 'payment-01-dialog');

  await top(page, 'UnimBitBtn1').click();
  assert.equal(await alertText(page), 'Провести платіж на суму 100.00?');
  await shot(page, 'payment-02-confirm');
  await answer(page, 'Так');
  await page.waitForFunction(() => document.body.innerText.includes('Зачекайте будь ласка...') ||
    [...document.querySelectorAll('textarea')].some((t) => t.value.includes('Зачекайте будь ласка...')));
  const stop = top(page, 'UnimBitBtn5');
  await stop.waitFor({ state: 'visible' });
  const box = await stop.boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= 844 && box.x >= 0 && box.x + box.width <= 390, JSON.stringify(box));
  await page.waitForFunction(() => [...document.querySelectorAll('[data-ew-name="TitleLabel"]')].pop()?.textContent.includes('Очікую картку'));
  await shot(page, 'payment-03-running');
  await paymentEnded(page);
  assert.equal(await stop.isVisible(), false);
  await shot(page, 'payment-04-paid-1');

  await top(page, 'UnimBitBtn2').click();
  assert.equal(await alertText(page), 'Провести платіж на суму 30.00?');
  await answer(page, 'Так');
  await paymentEnded(page);
  await shot(page, 'payment-05-paid-2');
  await top(page, 'UnimBitBtn4').click();
  await idle(page);
  assert.equal(await top(page, 'UnimBitBtn4').isVisible().catch(() => false), false);
  await shot(page, 'payment-06-closed');
  await finish(page);

  const sent = await fake.stop();
  const purchases = sent.filter((r) => r.method === 'Purchase');
  assert.equal(purchases.length, 2);
  assert.match(purchases[0].bytes, /"amount":"100"/);
  assert.match(purchases[0].bytes, /"merchantId":"11"/);
  assert.match(purchases[1].bytes, /"amount":"30"/);
  assert.match(purchases[1].bytes, /"merchantId":"22"/);
  assert.deepEqual(await row(BILLS['Картка 1']), {
    BANKAMOUNT1: '100.00', BANKAMOUNT2: '30.00', BANKTEXT1: resultText('111'), BANKTEXT2: resultText('222'),
    IDPARAM: '1', AMOUNTBACK: '0.00', IDSAVE: '0', SALEAMOUNT: '130.00',
  });
});

test('card payment: a stop tap while the terminal waits for the card', { skip }, async () => {
  const fake = await startFake(`${HANDSHAKE}connection
expect Purchase
status 9 -1
expect ServiceMessage interrupt
reply {"method":"Purchase","step":0,"params":{},"error":true,"errorDescription":"Cancelled"}
`);
  terminalsAt(fake.port);
  const page = await openSession(env.browser, env.server);
  await toMap(page);
  await openPayment(page, 'Картка 2');
  await top(page, 'UnimBitBtn1').click();
  await alertText(page);
  await answer(page, 'Так');
  await page.waitForFunction(() => [...document.querySelectorAll('[data-ew-name="TitleLabel"]')].pop()?.textContent.includes('Очікую картку'));
  await top(page, 'UnimBitBtn5').click();
  // The stop shows at once, before the terminal has answered; the end says that it stopped.
  await page.waitForFunction(() => [...document.querySelectorAll('[data-ew-name="TitleMemo"] textarea')].pop()?.value.includes('Зупинка платежу...'), null, { timeout: 5000 });
  await paymentEnded(page);
  assert.equal((await memo(page)).split('\n')[0], 'Платіж зупинено');
  assert.equal(await page.locator('ion-alert').count(), 0, 'no message box for a stopped payment');
  await shot(page, 'payment-07-stopped');
  await top(page, 'UnimBitBtn4').click();
  await idle(page);
  await finish(page);
  const sent = await fake.stop();
  assert.equal(sent.filter((r) => r.msgType === 'interrupt').length, 1);
  const r = await row(BILLS['Картка 2']);
  assert.deepEqual([r.BANKAMOUNT1, r.BANKAMOUNT2, r.IDPARAM, r.AMOUNTBACK], ['0.00', '0.00', '0', '0.00']);
});

test('card payment: a terminal that answers with a purchase result nested 100 000 deep', { skip }, async () => {
  const fake = await startFake(`${HANDSHAKE}connection
expect Purchase
reply {"method":"Purchase","step":0,"error":false,"params":
repeat 100000 [
repeat 100000 ]
reply }
`);
  terminalsAt(fake.port);
  const page = await openSession(env.browser, env.server);
  await toMap(page);
  await openPayment(page, 'Картка 3');
  await top(page, 'UnimBitBtn1').click();
  await alertText(page);
  await answer(page, 'Так');
  await paymentEnded(page);
  // The server is up, and the waiter is sent to the terminal instead of being told nothing.
  assert.equal(await alertText(page), 'Відповідь терміналу не прочитано. Перевірте оплату на терміналі');
  await shot(page, 'payment-08-unreadable');
  await closeAlert(page);
  await top(page, 'UnimBitBtn4').click();
  await idle(page);
  await finish(page);
  await fake.stop();
  const r = await row(BILLS['Картка 3']);
  assert.deepEqual([r.BANKAMOUNT1, r.BANKTEXT1, r.IDPARAM], ['0.00', null, '0']);
});
