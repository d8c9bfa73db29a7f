// Where the browser tests put their screenshots, and how they read their golden files.
import { mkdirSync, readFileSync } from 'node:fs';

export const SHOTS = new URL('../../test-results/', import.meta.url).pathname;
mkdirSync(SHOTS, { recursive: true });

export const goldenFile = (name: string): URL => new URL(`../golden/${name}`, import.meta.url);

export const golden = (name: string): unknown => JSON.parse(readFileSync(goldenFile(name), 'utf8'));
