// Agent display names and marks: each mark is one outline drawn in the agent's
// tint over a faint background of the same hue.
import type { AgentKind } from './types';

export const AGENT_NAMES: Record<AgentKind, string> = {
  claude: 'Claude Code',
  codex: 'Codex',
  gemini: 'Gemini CLI',
  opencode: 'OpenCode',
  copilot: 'GitHub Copilot',
  antigravity: 'Antigravity',
  shell: 'Terminal',
};

export function agentName(agent: string): string {
  return Object.hasOwn(AGENT_NAMES, agent) ? AGENT_NAMES[agent as AgentKind] : agent;
}

export interface AgentMarkShape {
  tint: string;
  bg: string;
  path: string;
  stroke?: boolean;
  evenOdd?: boolean;
  viewBox?: string;
}

export const AGENT_MARKS: Record<AgentKind, AgentMarkShape> = {
  claude: {
    tint: '#e0a08a', bg: 'rgba(217, 119, 87, 0.13)',
    path: 'M12.00 1.00 L12.71 8.88 L16.08 3.53 L14.00 9.50 L20.60 5.14 L14.88 10.61 L22.72 9.55 L15.20 12.00 '
        + 'L21.16 14.09 L14.88 13.39 L20.60 18.86 L14.00 14.50 L16.77 21.91 L12.71 15.12 L12.00 21.40 L11.29 15.12 '
        + 'L7.23 21.91 L10.00 14.50 L3.40 18.86 L9.12 13.39 L2.84 14.09 L8.80 12.00 L1.28 9.55 L9.12 10.61 '
        + 'L3.40 5.14 L10.00 9.50 L7.92 3.53 L11.29 8.88Z',
  },
  codex: {
    tint: '#d9dde3', bg: 'rgba(230, 232, 235, 0.07)', stroke: true,
    path: 'M12 2.5 L20.2 7.25 V16.75 L12 21.5 L3.8 16.75 V7.25 Z M8.6 9.4 L11.4 12 L8.6 14.6 M12.8 15 H15.6',
  },
  gemini: {
    tint: '#a9b4fa', bg: 'rgba(142, 155, 245, 0.13)',
    path: 'M12 1.5 C12.6 7 17 11.4 22.5 12 C17 12.6 12.6 17 12 22.5 C11.4 17 7 12.6 1.5 12 C7 11.4 11.4 7 12 1.5 Z',
  },
  opencode: {
    tint: '#c9ced6', bg: 'rgba(201, 206, 214, 0.08)', evenOdd: true,
    path: 'M5.5 2.5 H18.5 V21.5 H5.5 Z M9 6 V18 H15 V6 Z',
  },
  antigravity: {
    tint: '#7fb0ff', bg: 'rgba(49, 134, 255, 0.14)', viewBox: '8 10 96 96',
    path: 'M14 96 C30 95 37 80 44 52 C48 34 52 24 56 24 C60 24 64 34 68 52 C75 80 82 95 98 96 '
        + 'C84 99 75 92 69 80 C64 70 60 64 56 64 C52 64 48 70 43 80 C37 92 28 99 14 96 Z',
  },
  copilot: {
    tint: '#c9b3f7', bg: 'rgba(176, 140, 245, 0.13)',
    // The goggles wind against the helmet, so the non-zero rule leaves them open.
    path: 'M12 3 C6.6 3 3 6.2 3 10.6 V15 C3 18.6 7 21 12 21 C17 21 21 18.6 21 15 V10.6 C21 6.2 17.4 3 12 3 Z '
        + 'M6.4 9.6 H10.6 V14 H6.4 Z M13.4 9.6 H17.6 V14 H13.4 Z',
  },
  shell: {
    tint: '#9aa3b2', bg: 'rgba(154, 163, 178, 0.08)', stroke: true,
    path: 'M5 4.5 H19 A2 2 0 0 1 21 6.5 V17.5 A2 2 0 0 1 19 19.5 H5 A2 2 0 0 1 3 17.5 V6.5 A2 2 0 0 1 5 4.5 Z '
        + 'M7 9.5 L10 12 L7 14.5 M12 15 H16.5',
  },
};

export function agentMark(agent: string): AgentMarkShape {
  return Object.hasOwn(AGENT_MARKS, agent) ? AGENT_MARKS[agent as AgentKind] : AGENT_MARKS.shell;
}
