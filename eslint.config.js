import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

const noThreeOrReact = {
  patterns: [
    { group: ['three', 'three/*'], message: 'math and geometry stay free of three.js' },
    { group: ['react', 'react-dom', 'react/*', 'react-dom/*'], message: 'math and geometry stay free of React' },
    { group: ['**/views/**', '**/views'], message: 'the engine never imports views' },
    { group: ['**/scene/**', '**/scene'], message: 'pure modules never import scene objects' },
  ],
};

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'build*/**', 'test-results/**', 'tests/e2e/artifacts/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['page/engine/geometry/**'],
    rules: { 'no-restricted-imports': ['error', noThreeOrReact] },
  },
  {
    // The math stands alone: what it needs of the engine's state comes in
    // through its parameters, typed by interfaces of its own.
    files: ['page/engine/math/**'],
    rules: {
      'no-restricted-imports': ['error', {
        patterns: [
          ...noThreeOrReact.patterns,
          { regex: '^(\\.\\./|/)', message: 'math imports only from math' },
        ],
      }],
    },
  },
  {
    files: ['page/engine/**'],
    ignores: ['page/engine/math/**', 'page/engine/geometry/**'],
    rules: {
      'no-restricted-imports': ['error', {
        patterns: [
          { group: ['**/views/**', '**/views'], message: 'the engine never imports views' },
          { group: ['react', 'react-dom', 'react/*', 'react-dom/*'], message: 'the engine is framework-free' },
        ],
      }],
    },
  },
  {
    // Each view folder stands alone: what two views share lives in page/lib.
    // The relative-path patterns assume a view's files sit directly in its folder.
    files: ['page/views/**'],
    ignores: ['page/views/index.ts'],
    rules: {
      'no-restricted-imports': ['error', {
        patterns: [
          { regex: '^\\.\\./(?!\\.\\.(/|$))', message: 'a view never imports another view; move what both need to page/lib' },
          { group: ['**/views', '**/views/**'], message: 'a view never imports another view; move what both need to page/lib' },
          {
            regex: '^\\.\\./\\.\\./(?!((lib|i18n|engine)(/|$)|(preferences|bridge)$))',
            message: 'views import only page/lib, page/i18n, page/preferences, page/bridge and the engine',
          },
          { regex: '(^|/)engine/(?!index$)', message: 'views use the engine only through its public index' },
        ],
      }],
    },
  },
  {
    files: ['page/lib/**'],
    rules: {
      'no-restricted-imports': ['error', {
        patterns: [
          { group: ['**/views', '**/views/**'], message: 'page/lib never imports views' },
          { group: ['**/engine', '**/engine/**'], message: 'page/lib never imports the engine' },
        ],
      }],
    },
  },
  {
    files: ['page/i18n/**'],
    rules: {
      'no-restricted-imports': ['error', {
        patterns: [
          { group: ['**/engine/**', '**/engine'], message: 'texts never import the engine' },
          { group: ['**/views/**', '**/views'], message: 'texts never import views' },
        ],
      }],
    },
  },
);
