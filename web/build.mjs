// Bundles the monitor page into one folder: index.html, app.js (with the library's WebAssembly
// embedded, so the page also works opened as a file) and app.css. Prints the page's weight.
//   node build.mjs [--wasm FILE] [--out DIR]     defaults: ../dist/OrvexInterface.wasm, ../dist/web
import { build } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({
  options: {
    wasm: { type: 'string', default: join(here, '..', 'dist', 'OrvexInterface.wasm') },
    out: { type: 'string', default: join(here, '..', 'dist', 'web') },
  },
});
const wasm = resolve(values.wasm);
const out = resolve(values.out);
if (!existsSync(wasm)) {
  console.error(`page: no WebAssembly library at ${wasm}: scripts/dist.sh builds it`);
  process.exit(1);
}

// `import wasmBytes from 'orvex:wasm'` is the library's module, as bytes.
const embedWasm = {
  name: 'orvex-wasm',
  setup(b) {
    b.onResolve({ filter: /^orvex:wasm$/ }, () => ({ path: wasm, namespace: 'orvex-wasm' }));
    b.onLoad({ filter: /.*/, namespace: 'orvex-wasm' }, () => ({
      contents: readFileSync(wasm),
      loader: 'binary',
    }));
  },
};

mkdirSync(out, { recursive: true });
await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['chrome100', 'firefox100', 'safari15'],
  outfile: join(out, 'app.js'),
  plugins: [embedWasm],
  logLevel: 'warning',
});
copyFileSync(join(here, 'index.html'), join(out, 'index.html'));

let total = 0;
let zipped = 0;
for (const name of readdirSync(out).sort()) {
  const bytes = readFileSync(join(out, name));
  const gz = gzipSync(bytes, { level: 9 }).length;
  total += statSync(join(out, name)).size;
  zipped += gz;
  console.log(`  ${name.padEnd(12)} ${String(bytes.length).padStart(8)} bytes  (${gz} gzipped)`);
}
console.log(`page: ${out}, ${total} bytes in all (${zipped} gzipped)`);
