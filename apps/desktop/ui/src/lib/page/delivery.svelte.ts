// A task and its base, in the panel and the lanes drawer: the note that says
// how far the base has moved on, bringing it in (or asking the agent to), and
// delivering the task: merging it into the project folder, or a pull request.
import { api, baseName, errorText, isMultiRepo } from '../api';
import { formatList, t } from '../i18n.svelte';
import { errorToast, toast } from '../toast.svelte';
import type { Project, Task } from '../types';
import type { PageState } from '../page.svelte';
import { lastLine } from './panel.svelte';

// One line of task_pr's reply: the repository's label, a tab, and the address
// of its pull request, or of the service's page for creating one.
export interface PrLine {
  label: string;
  address: string;
  createPage: boolean;
}

export function prLines(reply: unknown): PrLine[] {
  if (typeof reply !== 'string' || !reply.trim()) return [];
  return reply.trim().split('\n').map((line) => {
    const first = line.indexOf('\t');
    const label = (first < 0 ? line : line.slice(0, first)).trim();
    const address = line.slice(line.lastIndexOf('\t') + 1).trim();
    return { label, address, createPage: address.includes('/pullrequestcreate?') };
  });
}

// What the pull request's toast says. One repository: that its create page
// opened in the browser, else the reply's last line (the pull request's
// address, or a create page that could not be opened). Several: which
// repositories got their pull request, and which are to be finished in the
// browser; empty when neither.
export function prDoneText(reply: unknown, severalRepos: boolean, opened: boolean): string {
  if (!severalRepos) return opened ? t('panel.prBrowser') : lastLine(reply);
  const lines = prLines(reply);
  const done = lines.filter((l) => !l.createPage).map((l) => l.label);
  const pages = lines.filter((l) => l.createPage).map((l) => l.label);
  const said = done.length === 0 ? '' : t(done.length === 1 ? 'panel.prOpened1' : 'panel.prsOpened', { list: formatList(done) });
  const browser = pages.length === 0 ? '' : t('panel.prBrowserIn', { list: formatList(pages) });
  return `${said} ${browser}`.trim();
}

export class Delivery {
  // The task whose bring-in or ask runs (the page runs one at a time).
  #baseBusy = $state<string | null>(null);

  constructor(private page: PageState) {}

  get baseBusy(): string | null { return this.#baseBusy; }

  // The base's name in texts: the project's base branch, or the one all its
  // repositories share, else the word "base".
  base(task: Task): string {
    return baseName(this.page.core.project(task.project_id), t('base.word'));
  }

  // How many base commits a task lacks, when its note shows at all.
  behind(task: Task): number {
    if (task.draft || task.in_project) return 0;
    return this.page.core.behind[task.id] ?? 0;
  }

  canMerge(task: Task): boolean {
    return !task.in_project;
  }

  canOpenPr(task: Task, project: Project | null | undefined): boolean {
    const ownBranch = !!task.branch && task.branch !== project?.base_branch;
    return (!task.in_project && (!isMultiRepo(project) || !!task.branch)) || ownBranch;
  }

  async bringIn(task: Task): Promise<void> {
    await this.#baseWork(task, async () => {
      const r = await api.syncBase(task.id);
      const base = this.base(task);
      if (r === 'merged') {
        toast(t('base.merged', { base }));
        this.page.core.dropBehind(task.id);
        this.page.changes.refresh();
      } else {
        errorToast(t(r === 'conflict' ? 'base.conflict' : 'base.dirty', { base }));
      }
    });
  }

  async askAgent(task: Task): Promise<void> {
    await this.#baseWork(task, async () => {
      await api.askSync(task.id);
      toast(t('base.asked'));
    });
  }

  // Whatever came of it, the project's base counts are asked for again.
  async merge(task: Task): Promise<void> {
    const project = this.page.core.project(task.project_id);
    await this.page.panel.run('merge', () => api.taskMerge(task.id), {
      success: (reply) => (task.repos?.length
        ? t('panel.mergedRepos', { list: formatList(String(reply ?? '').split('\n').filter((l) => l.trim())) })
        : t('panel.merged', { b: project?.base_branch ?? 'main' })),
    });
    this.page.checks.baseCheck(task.project_id, true);
  }

  // Pushes the task's branches and opens their pull requests; the pages for
  // creating those the core could not open go to the browser.
  async pullRequest(task: Task): Promise<void> {
    const several = isMultiRepo(this.page.core.project(task.project_id)) || !!task.repos?.length;
    let opened = false;
    await this.page.panel.run('pr', async () => {
      const reply = await api.taskPr(task.id);
      for (const line of prLines(reply)) {
        if (!line.createPage) continue;
        try {
          await api.openUrl(line.address);
          opened = true;
        } catch (e) {
          errorToast(errorText(e));
        }
      }
      return reply;
    }, { success: (reply) => prDoneText(reply, several, opened) });
  }

  async #baseWork(task: Task, work: () => Promise<void>): Promise<void> {
    this.#baseBusy = task.id;
    try {
      await work();
    } catch (e) {
      errorToast(errorText(e));
    } finally {
      if (this.#baseBusy === task.id) this.#baseBusy = null;
    }
  }
}
