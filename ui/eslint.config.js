// The web UI's lint rules. This block keeps the folders importing one way: the till uses
// printing, the dialog frame and the shared records and helpers; printing never reaches up
// into the till, and the dialog frame and the shared folder reach into neither. Further
// blocks (the parser, the TypeScript and hooks rules) go beside it in the exported list.
const upward = (folder, below) => ({
  regex: `(^|/)${folder}(/|$)`,
  message: `${below} stands below ${folder}/: move what both need into shared/.`,
});

export const importDirection = [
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

export default [...importDirection];
