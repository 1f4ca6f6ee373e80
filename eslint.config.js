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
    files: ['page/engine/math/**', 'page/engine/geometry/**'],
    rules: { 'no-restricted-imports': ['error', noThreeOrReact] },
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
