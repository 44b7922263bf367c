// Records as the core sends them (snake_case fields, as stored).

export type AgentKind = 'claude' | 'codex' | 'gemini' | 'opencode' | 'copilot' | 'antigravity' | 'shell';
export type Status = 'working' | 'waiting' | 'idle' | 'done';
export type ColumnRule = 'note' | 'working' | 'waiting' | 'done' | null;

export type Location =
  | { kind: 'local'; path: string }
  | { kind: 'wsl'; distro: string; path: string }
  | { kind: 'windows'; path: string };

export interface SubRepo { dir: string; base_branch: string }
export interface Column { id: string; name: string; color: string; rule: ColumnRule }

export interface Project {
  id: string;
  name: string;
  location: Location;
  base_branch: string;
  git: boolean;
  board: { columns: Column[] };
  repos: SubRepo[];
}

export interface Draft { branch: string | null; existing_branch: boolean; install_deps: boolean }
export interface After { task: string; base: string }
export interface PrInfo { number: number; state: 'draft' | 'open' | 'merged' | 'closed'; url: string; checked_at: number }

export interface Task {
  id: string;
  project_id: string;
  title: string;
  prompt: string;
  branch: string;
  worktree: string;
  agent: AgentKind;
  port: number;
  install_deps?: boolean;
  created_at: number;
  started: boolean;
  own_session?: boolean;
  draft?: Draft | null;
  column: string;
  column_since: number;
  pinned: boolean;
  pr: PrInfo | null;
  in_project: boolean;
  after?: After | null;
  repos: SubRepo[];
}

export interface Settings {
  language: string;
  ui_font: string;
  term_font: string;
  term_font_size: number;
  default_agent: string;
  install_deps: boolean;
  notifications: boolean;
  auto_update: boolean;
  agent_hooks: boolean;
  claude_usage: boolean;
}

export interface NewTask {
  project_id: string;
  prompt: string;
  agent: string;
  branch: string | null;
  existing_branch: boolean;
  install_deps: boolean;
  draft: boolean;
  in_project: boolean;
  after: string | null;
}

export interface LinkView { id: string; from: string; to: string; msgs: number; tokens: number }
export interface LinkLogEntry { dir: 'to' | 'from'; text: string; tokens: number; at: number }

export interface StateSnapshot {
  projects: Project[];
  tasks: Task[];
  statuses: Record<string, string>;
  distros: string[];
  settings: Partial<Settings>;
  links?: LinkView[];
  handles?: Record<string, string>;
  links_paused: boolean;
  packaged: boolean;
  platform?: string;
}

export interface FileChange { path: string; added: number; removed: number; kind: string; repo?: string | null }
export interface Usage {
  session: { used: number; resets_at: number } | null;
  week: { used: number; resets_at: number } | null;
  updated: number;
}
export interface BaseStatus { behind: Record<string, number>; ready: string[]; told: string[]; stopped: string[] }
export interface MdEntry { name: string; path: string }
export interface MdText { text: string; stamp: string }
export interface VoiceState { model: string | null; size_mb: number; cpu_ok: boolean }

// Event payloads.
export interface TaskStatusEvent { task_id: string; status: string }
export interface TaskColumnEvent { task_id: string; column: string; column_since: number; pinned: boolean }
export interface TaskPrEvent { task_id: string; pr: PrInfo | null }
// An agent's settings file that Zenta left as it was, so its status hooks are missing.
export interface AgentHooksRefusedEvent { agent: string; error: string }
export interface LinksChangedEvent { links: LinkView[]; handles: Record<string, string> }
export interface LinkFlowEvent { link_id: string; dir: 'to' | 'from' }
export interface PtyExitEvent { id: string; code: number }
