import { describe, expect, it } from 'vitest';
import {
  agentMissing, branchMissing, branchToSend, draftInput, draftUpdate, newInput, offeredAgents, promptSlug,
  type Form,
} from '../../src/components/dialogs/newTask';
import type { Project, Task } from '../../src/lib/types';

const gitProject: Project = {
  id: 'p1', name: 'shop', location: { kind: 'local', path: '/src/shop' }, base_branch: 'main', git: true,
  board: { columns: [] }, repos: [],
};
const multiProject: Project = { ...gitProject, id: 'm1', git: false, repos: [{ dir: 'api', base_branch: 'main' }] };
const plainProject: Project = { ...gitProject, id: 'x1', git: false };

const form = (over: Partial<Form> = {}): Form => ({
  project: gitProject, variant: 'new', prompt: 'Fix the login', agent: 'claude', where: 'own', branchMode: 'new',
  branchText: 'zenta/fix-login', branchEdited: false, existingBranch: '', waitFor: '', installDeps: true, ...over,
});

describe('suggested branch name', () => {
  it.each([
    ['Adicionar o pagamento via Pix no checkout', 'adicionar-pagamento-via-pix'],
    ['\n  \nFix the login\nsecond line', 'fix-login'],
    ['de da do', 'de-da-do'],
    ['!!! ???', 'tarefa'],
    ['', 'tarefa'],
    ['Ação rápida é ótima', 'acao-rapida-otima'],
    ['a'.repeat(40) + ' word', 'tarefa'],
    ['a'.repeat(39) + ' word', 'a'.repeat(39)],
    ['refactor authentication middleware handlers everywhere now', 'refactor-authentication'],
    ['one two three four five six', 'one-two-three-four'],
  ])('%j gives %s', (prompt, slug) => {
    expect(promptSlug(prompt)).toBe(slug);
  });
});

describe('agents', () => {
  it('offers Gemini CLI only where it is installed, was the draft\'s or is chosen', () => {
    const base = ['claude', 'codex', 'antigravity', 'opencode', 'copilot', 'shell'];
    expect(offeredAgents(null, null, 'claude')).toEqual(base);
    expect(offeredAgents(['claude', 'gemini'], null, 'claude')).toContain('gemini');
    expect(offeredAgents(['claude'], 'gemini', 'claude')).toContain('gemini');
    expect(offeredAgents(['claude'], null, 'gemini')).toContain('gemini');
  });

  it.each([
    ['claude', null, false],
    ['claude', [], true],
    ['claude', ['claude'], false],
    ['codex', ['claude'], true],
    ['shell', [], false],
  ])('%s with %j installed is missing: %s', (agent, list, missing) => {
    expect(agentMissing(agent, list)).toBe(missing);
  });
});

describe('arguments', () => {
  it.each([
    ['new branch in its own folder', form(), {
      project_id: 'p1', prompt: 'Fix the login', agent: 'claude', branch: 'zenta/fix-login',
      existing_branch: false, install_deps: true, in_project: false }],
    ['an empty prompt with the name left alone lets the core name it', form({ prompt: '  ' }), {
      project_id: 'p1', prompt: '  ', agent: 'claude', branch: null,
      existing_branch: false, install_deps: true, in_project: false }],
    ['an empty prompt with an edited name sends it trimmed', form({ prompt: '', branchText: ' my-fix ', branchEdited: true }), {
      project_id: 'p1', prompt: '', agent: 'claude', branch: 'my-fix',
      existing_branch: false, install_deps: true, in_project: false }],
    ['an existing branch', form({ branchMode: 'existing', existingBranch: 'feature/x', installDeps: false }), {
      project_id: 'p1', prompt: 'Fix the login', agent: 'claude', branch: 'feature/x',
      existing_branch: true, install_deps: false, in_project: false }],
    ['right in the project folder', form({ where: 'here' }), {
      project_id: 'p1', prompt: 'Fix the login', agent: 'claude', branch: null,
      existing_branch: false, install_deps: false, in_project: true }],
    ['a multi-repository project', form({ project: multiProject, agent: 'codex' }), {
      project_id: 'm1', prompt: 'Fix the login', agent: 'codex', branch: 'zenta/fix-login',
      existing_branch: false, install_deps: true, in_project: false }],
    ['in the repositories of a multi-repository project', form({ project: multiProject, where: 'here' }), {
      project_id: 'm1', prompt: 'Fix the login', agent: 'claude', branch: null,
      existing_branch: false, install_deps: false, in_project: true }],
    ['a folder without git, whatever was remembered', form({ project: plainProject, where: 'here', branchMode: 'existing' }), {
      project_id: 'x1', prompt: 'Fix the login', agent: 'claude', branch: null,
      existing_branch: false, install_deps: false, in_project: false }],
    ['a folder without git in its own place', form({ project: plainProject }), {
      project_id: 'x1', prompt: 'Fix the login', agent: 'claude', branch: null,
      existing_branch: false, install_deps: true, in_project: false }],
  ])('%s', (_name, f, input) => {
    const got = newInput(f);
    expect(got).toEqual(input);
    for (const k of ['existing_branch', 'install_deps', 'in_project'] as const) expect(typeof got[k]).toBe('boolean');
  });

  it('a draft or a waiting task carries no branch and waits only in waiting mode', () => {
    expect(draftInput(form({ variant: 'draft' }))).toEqual({
      branch: null, existing_branch: false, install_deps: false, project_id: 'p1', prompt: 'Fix the login',
      agent: 'claude', after: null, draft: true,
    });
    expect(draftInput(form({ waitFor: 't9' })).after).toBe('t9');
  });

  it('the branch is missing only where a new branch is made without a name', () => {
    expect(branchMissing(form({ branchText: '  ' }))).toBe(true);
    expect(branchMissing(form({ branchMode: 'existing' }))).toBe(true);
    expect(branchMissing(form({ branchMode: 'existing', existingBranch: 'dev' }))).toBe(false);
    expect(branchMissing(form({ branchText: '', where: 'here' }))).toBe(false);
    expect(branchMissing(form({ branchText: '', project: plainProject }))).toBe(false);
    expect(branchMissing(form({ branchText: '', project: multiProject }))).toBe(true);
  });

  it('starting a draft keeps its title unless the prompt changed', () => {
    const draft = { id: 'd1', title: 'Old title', prompt: 'old', agent: 'claude' } as Task;
    expect(draftUpdate(form({ prompt: 'old' }), draft)).toBeNull();
    expect(draftUpdate(form({ prompt: 'old', agent: 'codex' }), draft)).toEqual({ title: 'Old title', prompt: 'old', agent: 'codex' });
    expect(draftUpdate(form({ prompt: 'new' }), draft)).toEqual({ title: '', prompt: 'new', agent: 'claude' });
    expect(branchToSend(form({ where: 'here' }))).toBeNull();
  });
});
