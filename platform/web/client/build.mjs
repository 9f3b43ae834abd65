// Builds the browser client into the folder the server serves it from: our modules and the touch
// components they use as one minified script named by its content, and the style sheet with
// Ionic's under it. The names change with the content, so the browser may keep them for good; the
// page learns them from `ewaiter.json` (the entry script, the style sheet and the files the entry
// imports, which the page announces up front).
//
//   node build.mjs OUT_DIR
import fs from 'node:fs';
import path from 'node:path';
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

const result = await esbuild.build({
  entryPoints: [path.join(here, 'ewaiter.js'), path.join(here, 'ewaiter.css')],
  bundle: true,
  // One script: Ionic's own on-the-fly imports go inside it too, so the first screen costs one
  // round trip for its code, not one per import level or per chunk.
  splitting: false,
  format: 'esm',
  minify: true,
  target: ['es2022'],
  outdir: staging,
  entryNames: '[name]-[hash]',
  chunkNames: '[name]-[hash]',
  assetNames: '[name]-[hash]',
  legalComments: 'eof',
  metafile: true,
  logLevel: 'warning',
  absWorkingDir: here,
  nodePaths: [path.resolve(here, '../../../node_modules')],
});

const outputs = result.metafile.outputs;
const rel = (p) => path.relative(staging, path.resolve(here, p)).split(path.sep).join('/');
const entryOf = (name) => Object.keys(outputs).find((k) => outputs[k].entryPoint &&
  path.basename(outputs[k].entryPoint) === name && k.endsWith(path.extname(name)));
const script = entryOf('ewaiter.js');
const style = entryOf('ewaiter.css');
if (!script || !style) throw new Error('the bundler made no entry script or style sheet');

// Whatever the entry still imports (nothing while it is built as one file): the page asks for it
// together with the entry.
const preload = [];
const seen = new Set([script]);
const walk = (file) => {
  for (const imp of outputs[file].imports ?? []) {
    if (imp.external || seen.has(imp.path)) continue;
    seen.add(imp.path);
    preload.push(rel(imp.path));
    walk(imp.path);
  }
};
walk(script);

const manifest = {
  script: `${HASHED}/${rel(script)}`,
  style: `${HASHED}/${rel(style)}`,
  preload: preload.map((p) => `${HASHED}/${p}`),
};
// The folder first, then the list that names its files.
fs.rmSync(dir, { recursive: true, force: true });
fs.renameSync(staging, dir);
fs.writeFileSync(path.join(out, 'ewaiter.json.new'), `${JSON.stringify(manifest, null, 1)}\n`);
fs.renameSync(path.join(out, 'ewaiter.json.new'), path.join(out, 'ewaiter.json'));
