// The UI's lint: typescript-eslint's recommended rules, the React hooks rules, and the import
// direction between feature folders. Each concern is one block of the list.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// The folders import one way: the till uses printing, the dialog frame and the shared records
// and helpers; printing never reaches up into the till, and the dialog frame and the shared
// folder reach into neither.
const upward = (folder, below) => ({
  regex: `(^|/)${folder}(/|$)`,
  message: `${below} stands below ${folder}/: move what both need into shared/.`,
});

const importDirection = [
  {
    files: ['src/print/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [upward('till', 'print/')] }],
    },
  },
  {
    files: ['src/shared/**/*.{ts,tsx}', 'src/dialog/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [upward('till', 'This folder'), upward('print', 'This folder')] },
      ],
    },
  },
];

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'test-results/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  ...importDirection,
);
