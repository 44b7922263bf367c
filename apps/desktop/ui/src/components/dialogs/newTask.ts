// The new task dialog's rules that need no screen: the suggested branch name,
// which agents are offered, what is missing, and the exact arguments of the
// commands that create or start the task.
import { hasGitWork } from '../../lib/api';
import type { NewTask, Project, Task } from '../../lib/types';

const STOP_WORDS = new Set([
  'a', 'o', 'as', 'os', 'um', 'uma', 'de', 'do', 'da', 'dos', 'das', 'e', 'em', 'no', 'na', 'nos', 'nas',
  'para', 'pra', 'por', 'com', 'que', 'the', 'an', 'of', 'to', 'in', 'on', 'for', 'and', 'with', 'at', 'by', 'is',
]);

// A short branch name from the prompt's first line that is not blank.
export function promptSlug(prompt: string): string {
  const line = prompt.split(/\r?\n/).find((l) => l.trim() !== '') ?? '';
  const head = [...line.trim()].slice(0, 60).join('');
  const flat = head.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
    .replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
  const joined: string[] = [];
  let len = 0;
  for (const word of flat ? flat.split('-') : []) {
    const next = joined.length === 0 ? word.length : len + 1 + word.length;
    if (joined.length === 0 ? word.length >= 40 : next > 40) break;
    joined.push(word);
    len = next;
  }
  if (joined.length === 0) return 'tarefa';
  const kept = joined.filter((w) => !STOP_WORDS.has(w));
  const words = kept.length > 0 ? kept : joined;
  let out = words[0];
  for (const w of words.slice(1, 4)) {
    if (out.length + 1 + w.length > 32) break;
    out += '-' + w;
  }
  return out || 'tarefa';
}

export function suggestedBranch(prompt: string): string {
  return `zenta/${promptSlug(prompt)}`;
}

export const OFFERED = ['claude', 'codex', 'antigravity', 'opencode', 'copilot', 'gemini', 'shell'] as const;

// Gemini CLI is offered only where it is already there or already chosen.
export function offeredAgents(available: string[] | null, draftAgent: string | null, chosen: string): string[] {
  return OFFERED.filter((a) => a !== 'gemini' || !!available?.includes('gemini') || draftAgent === 'gemini'
    || chosen === 'gemini');
}

// While no list of installed agents has come, no agent counts as missing.
export function agentMissing(agent: string, available: string[] | null): boolean {
  return agent !== 'shell' && available !== null && !available.includes(agent);
}

export type Where = 'own' | 'here';
export type BranchMode = 'new' | 'existing';

export interface Form {
  project: Project;
  variant: 'new' | 'draft' | 'start';
  prompt: string;
  agent: string;
  where: Where;
  branchMode: BranchMode;
  branchText: string;
  branchEdited: boolean;
  existingBranch: string;
  waitFor: string;
  installDeps: boolean;
}

export function waitingMode(f: Form): boolean {
  return f.variant === 'new' && f.waitFor !== '';
}

export function draftMode(f: Form): boolean {
  return f.variant === 'draft' || waitingMode(f);
}

export function branchMissing(f: Form): boolean {
  if (!hasGitWork(f.project) || f.where !== 'own') return false;
  return f.branchMode === 'new' ? f.branchText.trim() === '' : f.existingBranch === '';
}

// The branch sent: none where no branch is made, or when the user left an
// empty prompt's name alone (the core then picks the name).
export function branchToSend(f: Form): string | null {
  if (!hasGitWork(f.project) || f.where === 'here') return null;
  if (f.branchMode === 'existing') return f.existingBranch;
  if (f.prompt.trim() === '' && !f.branchEdited) return null;
  return f.branchText.trim();
}

// Every yes/no field is a boolean, never null, whatever the form holds.
export function startFlags(f: Form): { existing_branch: boolean; install_deps: boolean; in_project: boolean } {
  return {
    existing_branch: f.project.git === true && f.branchMode === 'existing',
    install_deps: f.where === 'own' && f.installDeps === true,
    in_project: hasGitWork(f.project) && f.where === 'here',
  };
}

export function draftInput(f: Form): Omit<NewTask, 'in_project'> {
  return {
    branch: null, existing_branch: false, install_deps: false, project_id: f.project.id, prompt: f.prompt,
    agent: f.agent, after: waitingMode(f) ? f.waitFor : null, draft: true,
  };
}

export function newInput(f: Form): Omit<NewTask, 'draft' | 'after'> {
  return { project_id: f.project.id, prompt: f.prompt, agent: f.agent, branch: branchToSend(f), ...startFlags(f) };
}

// Starting a draft whose prompt changed lets the core derive a new title.
export function draftUpdate(f: Form, draft: Task): { title: string; prompt: string; agent: string } | null {
  if (f.prompt === draft.prompt && f.agent === draft.agent) return null;
  return { title: f.prompt === draft.prompt ? draft.title : '', prompt: f.prompt, agent: f.agent };
}
