// The program's rule for turning a request path into a file of the built UI, so the test
// server answers exactly as the embedded table does.
export function assetCandidates(requestPath: string): string[] {
  let rest = requestPath.startsWith('/') ? requestPath.slice(1) : requestPath;
  if (rest === '') rest = 'index.html';
  const path = rest
    .split('/')
    .filter((component) => component !== '')
    .map((component) => '/' + component)
    .join('');
  const base = path === '' ? '/index.html' : path;
  return [base, base + '.html', base + '/index.html', '/index.html'];
}
