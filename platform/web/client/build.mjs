// Builds the browser client into the folder the server serves it from: our modules with the touch
// components they use, minified, once for each of Ionic's two modes with only that mode's component
// styles inside, and the style sheet with Ionic's global rules under it. Every file is named by its
// content, so the browser may keep it for good, and is stored compressed beside itself (brotli and
// gzip) for the server to send as it stands. The page learns the names from `ewaiter.json`: the
// style sheet, and for each mode the entry script and the files the entry imports, which the page
// announces up front.
//
//   node build.mjs OUT_DIR
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? '');
if (!process.argv[2]) {
  console.error('usage: node build.mjs OUT_DIR');
  process.exit(2);
}
// Hashed files live in a folder of their own: everything in it may be cached for good.
const HASHED = 'hashed';
const dir = path.join(out, HASHED);
const staging = `${dir}.new`;
fs.rmSync(staging, { recursive: true, force: true });

const MODES = ['md', 'ios'];
const nodePaths = [path.resolve(here, '../../../node_modules')];

// ---- one mode's component styles ----

// End of the string literal that starts at `i` (a quote of either kind or a back-tick), or -1.
function stringEnd(src, i) {
  const quote = src[i];
  if (quote !== '"' && quote !== "'" && quote !== '`') return -1;
  for (let j = i + 1; j < src.length; j++) {
    if (src[j] === '\\') j++;
    else if (src[j] === quote) return j + 1;
  }
  return -1;
}

// Ionic's components carry their styles for every mode, as `get style(){return{ios:"…",md:"…"}}`;
// the mode not in use never applies, so its text goes. Anything of another shape fails the build:
// shipping every mode's styles again unnoticed is worse than a build that asks to be looked at.
function keepModeStyles(src, mode, file = '') {
  const marker = 'get style(){return{';
  let result = '';
  let from = 0;
  let dropped = 0;
  for (let at = src.indexOf(marker); at >= 0; at = src.indexOf(marker, from)) {
    let i = at + marker.length;
    result += src.slice(from, i);
    for (;;) {
      const key = /^([A-Za-z_$][\w$]*):/.exec(src.slice(i, i + 40));
      const valueAt = key ? i + key[0].length : -1;
      const end = key ? stringEnd(src, valueAt) : -1;
      if (end < 0) throw new Error(`${file}: component styles of an unknown shape at ${i}`);
      const keep = key[1] === mode;
      result += key[0] + (keep ? src.slice(valueAt, end) : '""');
      if (!keep) dropped += end - valueAt;
      i = end;
      if (src[i] === ',') {
        result += ',';
        i++;
      } else if (src[i] === '}') {
        break;
      } else {
        throw new Error(`${file}: component styles of an unknown shape at ${i}`);
      }
    }
    from = i;
  }
  return { text: result + src.slice(from), dropped };
}

// Ionic's own on-the-fly imports (the app's shims and gestures) become plain ones: they go with the
// component that asks for them, not in files of their own that would cost a round trip each.
function staticImports(src) {
  const names = [];
  const text = src.replace(/\bimport\((["'])(\.\/[\w.-]+\.js)\1\)/g, (m, q, spec) => {
    names.push(spec);
    return `Promise.resolve(__ewImport${names.length - 1})`;
  });
  return names.map((spec, i) => `import * as __ewImport${i} from ${JSON.stringify(spec)};\n`).join('') + text;
}

function ionicComponents(mode, stats) {
  return {
    name: 'ionic-components',
    setup(build) {
      build.onLoad({ filter: /[\\/]@ionic[\\/]core[\\/]components[\\/][^\\/]+\.js$/ }, async (args) => {
        const { text, dropped } = keepModeStyles(await fs.promises.readFile(args.path, 'utf8'), mode, args.path);
        stats.dropped += dropped;
        return { contents: staticImports(text), loader: 'js' };
      });
    },
  };
}

// ---- the builds ----

const common = {
  bundle: true,
  format: 'esm',
  minify: true,
  target: ['es2022'],
  outdir: staging,
  assetNames: '[name]-[hash]',
  legalComments: 'eof',
  metafile: true,
  logLevel: 'warning',
  absWorkingDir: here,
  nodePaths,
};

async function buildMode(mode) {
  const stats = { dropped: 0 };
  const result = await esbuild.build({
    ...common,
    entryPoints: [path.join(here, 'ewaiter.js')],
    // The components no first screen draws go in a file of their own (ionic.js); code the two
    // share lands in a chunk the page announces with the entry.
    splitting: true,
    entryNames: `[name]-${mode}-[hash]`,
    chunkNames: `[name]-${mode}-[hash]`,
    define: { EWAITER_MODE: JSON.stringify(mode) },
    plugins: [ionicComponents(mode, stats)],
  });
  if (!stats.dropped) throw new Error(`no component styles of other modes found to leave out of the ${mode} build`);
  const outputs = result.metafile.outputs;
  const script = Object.keys(outputs).find((k) => outputs[k].entryPoint === 'ewaiter.js');
  if (!script) throw new Error(`the bundler made no entry script for ${mode}`);
  // What the entry imports at once (not what it loads later): the page asks for it with the entry.
  const preload = [];
  const seen = new Set([script]);
  const walk = (file) => {
    for (const imp of outputs[file].imports ?? []) {
      if (imp.external || imp.kind === 'dynamic-import' || seen.has(imp.path)) continue;
      seen.add(imp.path);
      preload.push(rel(imp.path));
      walk(imp.path);
    }
  };
  walk(script);
  return { script: `${HASHED}/${rel(script)}`, preload: preload.map((p) => `${HASHED}/${p}`) };
}

async function buildStyle() {
  const result = await esbuild.build({
    ...common,
    entryPoints: [path.join(here, 'ewaiter.css')],
    entryNames: '[name]-[hash]',
  });
  const outputs = result.metafile.outputs;
  const style = Object.keys(outputs).find((k) => outputs[k].entryPoint && k.endsWith('.css'));
  if (!style) throw new Error('the bundler made no style sheet');
  return `${HASHED}/${rel(style)}`;
}

const rel = (p) => path.relative(staging, path.resolve(here, p)).split(path.sep).join('/');

const [style, ...modes] = await Promise.all([buildStyle(), ...MODES.map(buildMode)]);

// ---- stored compressed ----

const brotli = promisify(zlib.brotliCompress);
const gzip = promisify(zlib.gzip);
const TEXT = /\.(js|css|json|svg)$/;
await Promise.all(fs.readdirSync(staging).filter((f) => TEXT.test(f)).map(async (f) => {
  const file = path.join(staging, f);
  const data = await fs.promises.readFile(file);
  const [br, gz] = await Promise.all([
    brotli(data, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length } }),
    gzip(data, { level: 9 }),
  ]);
  await Promise.all([fs.promises.writeFile(`${file}.br`, br), fs.promises.writeFile(`${file}.gz`, gz)]);
}));

const manifest = { style, modes: Object.fromEntries(MODES.map((m, i) => [m, modes[i]])) };
// The folder first, then the list that names its files.
fs.rmSync(dir, { recursive: true, force: true });
fs.renameSync(staging, dir);
fs.writeFileSync(path.join(out, 'ewaiter.json.new'), `${JSON.stringify(manifest, null, 1)}\n`);
fs.renameSync(path.join(out, 'ewaiter.json.new'), path.join(out, 'ewaiter.json'));
