// The front end's lint: only the two import rules that keep its plan, no
// style rules. Features (one folder per subsystem) import shared/, api/ and
// the features below them in the back end's layer order (src/layers.txt:
// contracts may use the register, the record book both), never one above or
// beside them; a feature the back end has no layer for (the phone's mobile/)
// imports no other. shared/ and api/ import nothing above them; only the
// shell puts the screens together. No file may reach itself through its
// imports.
import { readFileSync, readdirSync } from 'node:fs';
import tsParser from '@typescript-eslint/parser';
import importPlugin from 'eslint-plugin-import';

// Every folder of src/ but these three is a feature (register, recordbook, contracts, sync, mobile, …).
const NOT_FEATURES = ['shell', 'shared', 'api'];
const features = readdirSync(new URL('./src', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory() && !NOT_FEATURES.includes(entry.name))
  .map((entry) => entry.name);

// The back end's layers, lowest first; folders on one line sit beside each other.
const layers = readFileSync(new URL('../src/layers.txt', import.meta.url), 'utf8')
  .split('\n')
  .map((line) => line.trim())
  .filter((line) => line && !line.startsWith('#'))
  .map((line) => line.split(/\s+/));
const layerOf = (folder) => layers.findIndex((line) => line.includes(folder));
const below = (feature) =>
  layerOf(feature) < 0 ? [] : features.filter((other) => layerOf(other) >= 0 && layerOf(other) < layerOf(feature));

const onlyFrom = (folder, allowed) => ({
  target: `./src/${folder}`,
  from: './src',
  except: allowed.map((name) => `./${name}`),
  message: `${folder}/ may import only ${allowed.join('/, ')}/.`,
});

export default [
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: {
      parser: tsParser,
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    plugins: { import: importPlugin },
    settings: {
      'import/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js', '.json'] } },
    },
    rules: {
      'import/no-cycle': ['error', { ignoreExternal: true }],
      'import/no-restricted-paths': [
        'error',
        {
          zones: [
            ...features.map((feature) => onlyFrom(feature, [feature, ...below(feature), 'shared', 'api'])),
            onlyFrom('shared', ['shared', 'api']),
            onlyFrom('api', ['api']),
          ],
        },
      ],
    },
  },
];
