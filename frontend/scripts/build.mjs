// Builds the front end. The output folder comes from `--outDir DIR`, else from
// the environment variable TESSAVON_FRONTEND_OUT, else `dist`; CMake uses this
// to build straight into its build tree.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const flag = args.indexOf('--outDir');
const requested = flag >= 0 ? args[flag + 1] : process.env.TESSAVON_FRONTEND_OUT;
const outDir = path.resolve(process.cwd(), requested || path.join(root, 'dist'));

await build({
  root,
  configFile: path.join(root, 'vite.config.ts'),
  logLevel: 'warn',
  build: { outDir, emptyOutDir: true },
});
console.log(`front end built into ${outDir}`);
