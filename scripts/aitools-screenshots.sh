#!/usr/bin/env bash
# Screenshots of the AI-tools sheet under a virtual X display: once over an
# empty home, once over a home holding the AI tools' data (caches, old and
# fresh conversations, a LevelDB store, models, SQLite databases) in their
# macOS places, and once with Claude and Cursor in their Linux places
# (~/.config), Cursor installed as an AppImage with its own desktop entry.
#   scripts/aitools-screenshots.sh [out-folder] [path/to/Vesk]
# Defaults: build/screenshots and build/app/app/Vesk. SETTLE (seconds,
# default 5) is how long the window gets to load and draw. Needs xvfb-run,
# ImageMagick's import and sqlite3 (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshots}"
exe="${2:-build/app/app/Vesk}"
settle="${SETTLE:-5}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fill() {  # fill <file> <KiB>
  mkdir -p "$(dirname "$1")"
  head -c "$(( $2 * 1024 ))" /dev/urandom > "$1"
}
database() {  # database <file> <rows>: most rows deleted, so it compacts
  mkdir -p "$(dirname "$1")"
  sqlite3 "$1" "CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
    INSERT INTO t(body) SELECT randomblob(1024) FROM n;
    DELETE FROM t WHERE id % 10 != 0;"
}

filled="$work/filled"
as="$filled/Library/Application Support"
fill "$filled/.claude/cache/blob.bin" 900
fill "$filled/.claude/shell-snapshots/snap.sh" 40
fill "$filled/.claude/projects/-work-a/old.jsonl" 320
fill "$filled/.claude/projects/-work-b/fresh.jsonl" 80
fill "$filled/.local/bin/claude" 1
fill "$filled/.codex/cache/models.json" 60
fill "$filled/.codex/sessions/2024/01/rollout-a.jsonl" 150
fill "$filled/.codex/sessions/2024/02/rollout-b.jsonl" 210
touch -d "100 days ago" "$filled/.claude/projects/-work-a/old.jsonl" "$filled/.codex/sessions/2024/0"*/*.jsonl
fill "$as/Claude/Cache/data_0" 2400
fill "$as/Claude/IndexedDB/https_claude.ai_0.indexeddb.leveldb/000003.log" 500
fill "$as/Cursor/Cache/c0" 5200
fill "$as/Cursor/User/workspaceStorage/ws1/workspace.json" 1
database "$as/Cursor/User/workspaceStorage/ws1/state.vscdb" 300
database "$as/Cursor/User/globalStorage/state.vscdb" 4000
fill "$as/com.openai.chat/Cache/c1" 1300
database "$as/com.openai.chat/chat.db" 1500
fill "$filled/.ollama/models/blobs/sha256-1" 4096
mkdir -p "$filled/.local/share/applications"
printf '[Desktop Entry]\nType=Application\nName=ChatGPT\nExec=chatgpt\n' \
  > "$filled/.local/share/applications/com.openai.chat.desktop"

shoot() {  # shoot <home> <png>
  local home="$1" png="$2"
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_DIRS="$work/none" \
  LANG=zh_CN.UTF-8 LANGUAGE=zh_CN VESK_SHEET=aitools \
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
      "$1" & pid=$!
      sleep "$2"
      import -window root "$3"
      kill "$pid"
      wait "$pid" 2>/dev/null || true
    ' _ "$exe" "$settle" "$png"
  echo "$png"
}

linux="$work/linux"
cp -a "$filled" "$linux"
mkdir -p "$linux/.config"
mv "$linux/Library/Application Support/Claude" "$linux/.config/Claude"
mv "$linux/Library/Application Support/Cursor" "$linux/.config/Cursor"
printf '[Desktop Entry]\nType=Application\nName=Cursor\nExec=/opt/Cursor.AppImage %%F\n' \
  > "$linux/.local/share/applications/appimagekit_cursor.desktop"

shoot "$work/empty" "$out/aitools-empty.png"
shoot "$filled" "$out/aitools-filled.png"
shoot "$linux" "$out/aitools-linux.png"
