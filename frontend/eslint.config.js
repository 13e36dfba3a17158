// The front end's lint: only the two import rules that keep its plan, no
// style rules. Features (one folder per subsystem) import shared/ and api/
// and never each other; shared/ and api/ import nothing above them; only the
// shell puts features together. No file may reach itself through its imports.
import { readdirSync } from 'node:fs';
import tsParser from '@typescript-eslint/parser';
import importPlugin from 'eslint-plugin-import';

// Every folder of src/ but these three is a feature (register, recordbook, contracts, sync, mobile, …).
const NOT_FEATURES = ['shell', 'shared', 'api'];
const features = readdirSync(new URL('./src', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory() && !NOT_FEATURES.includes(entry.name))
  .map((entry) => entry.name);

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
            ...features.map((feature) => onlyFrom(feature, [feature, 'shared', 'api'])),
            onlyFrom('shared', ['shared', 'api']),
            onlyFrom('api', ['api']),
          ],
        },
      ],
    },
  },
];
