// A task and its base, in the panel and the lanes drawer: the note that says
// how far the base has moved on, bringing it in (or asking the agent to), and
// delivering the task: merging it into the project folder, or a pull request.
import { api, baseName, errorText, isMultiRepo } from '../api';
import { formatList, t } from '../i18n.svelte';
import { errorToast, toast } from '../toast.svelte';
import type { Project, Task } from '../types';
import type { PageState } from '../page.svelte';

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

  // Pushes the task's branches and opens their pull requests; the toast says
  // the reply's last line (the pull request's address).
  async pullRequest(task: Task): Promise<void> {
    await this.page.panel.run('pr', () => api.taskPr(task.id));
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
