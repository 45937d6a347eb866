/* c_api_test: the engine as a C program sees it. Calls each of the 21
 * exports of vesk.h through the shared library, checks the shape of every
 * reply and gives every reply back with vesk_free_string(); under
 * AddressSanitizer a reply not freed, or freed twice, fails the run. */
#define _GNU_SOURCE
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vesk.h"

/* Failed checks add up here instead of ending the run, so one run reports on all the exports; main
   turns a non-zero count into exit status 1. */
static int failures;

/* The do/while wrapper makes the macro a single statement, so it takes a semicolon and can stand
   unbraced before an else. */
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

/* A reply must exist, be JSON-shaped (object or array) and hold no NUL
 * before its end; `want`, when given, is the exact text. Frees the reply. */
static void check_reply(const char *what, char *reply, const char *want) {
  if (reply == NULL) {
    fprintf(stderr, "%s: NULL reply\n", what);
    ++failures;
    return;
  }
  /* Counts the failure but does not return: the exact comparison still runs, and the reply still
     reaches vesk_free_string below. */
  if (reply[0] != '{' && reply[0] != '[') {
    fprintf(stderr, "%s: not JSON: %s\n", what, reply);
    ++failures;
  }
  if (want != NULL && strcmp(reply, want) != 0) {
    fprintf(stderr, "%s: got %s\n  want %s\n", what, reply, want);
    ++failures;
  }
  vesk_free_string(reply);
}

/* Callback for nftw. remove() deletes a directory only when it is empty, so the walk has to
   deliver contents before their folder; a non-zero result ends the walk. */
static int remove_entry(const char *path, const struct stat *st, int flag, struct FTW *ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

static void write_file(const char *path, size_t bytes) {
  FILE *f = fopen(path, "w");
  if (f == NULL) return;
  for (size_t i = 0; i < bytes; ++i) fputc('x', f);
  fclose(f);
}

/* ctx must point to a uint64_t that lives as long as the scan; each report is added to it. */
static void on_progress(uint64_t bytes, void *ctx) { *(uint64_t *)ctx += bytes; }

int main(void) {
  /* mkdtemp writes the final name over the X's, so this has to be a writable array and not a
     pointer to a literal. */
  char home[] = "/tmp/vesk-c-api-XXXXXX";
  if (mkdtemp(home) == NULL) return 2;
  char resolved[4096];
  /* Where /tmp is itself a link, this gives HOME and the request paths the form with links
     resolved. Status 2 marks a failed setup, apart from 1 for failed checks. */
  if (realpath(home, resolved) == NULL) return 2;
  char path[4200];
  /* mkdir makes one level at a time, so the three folders are created from the top down; path is
     left naming the app's cache folder, which the checks below use. */
  snprintf(path, sizeof path, "%s/Library", resolved);
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/Library/Caches", resolved);
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/Library/Caches/com.example.app", resolved);
  mkdir(path, 0755);
  char file[4300];
  snprintf(file, sizeof file, "%s/data.bin", path);
  write_file(file, 10000);
  /* Set before the first call into the library, so that whatever it works out from HOME refers to
     this tree and not to the user's own folder. */
  setenv("HOME", resolved, 1);

  char *version = vesk_version();
  CHECK(version != NULL && strcmp(version, "0.1.0") == 0);
  vesk_free_string(version);
  vesk_free_string(NULL);

  check_reply("vesk_validate_path", vesk_validate_path(path),
              "{\"deletable\":true,\"risk\":\"safe\",\"reason\":\"ok\"}");
  check_reply("vesk_validate_path(NULL)", vesk_validate_path(NULL),
              "{\"deletable\":false,\"risk\":\"dangerous\",\"reason\":\"路径为空\"}");
  check_reply("vesk_validate_path(\"\")", vesk_validate_path(""),
              "{\"deletable\":false,\"risk\":\"dangerous\",\"reason\":\"路径为空\"}");

  /* data.bin holds 10000 bytes, about 9.77 units of 1024: rounding up or counting whole disk
     blocks gives at least 10, while cutting down to 9 would fail. */
  CHECK(vesk_dir_size_kb(path) >= 10);
  CHECK(vesk_dir_size_kb(NULL) == 0);

  check_reply("vesk_protection_check", vesk_protection_check("com.apple.finder"), NULL);
  check_reply("vesk_index_list_json", vesk_index_list_json(resolved), NULL);
  /* The second call finds nothing left to stop and must still return. */
  vesk_index_stop();
  vesk_index_stop();

  char request[8800];
  snprintf(request, sizeof request, "{\"paths\":[\"%s\"],\"computeSizes\":false}", path);
  char *scan = vesk_scan_json(request);
  /* Read before check_reply, which frees the text. The 19 characters run up to the opening quote
     of the first path, so an empty items array fails here. */
  CHECK(scan != NULL && strncmp(scan, "{\"items\":[{\"path\":\"", 19) == 0);
  check_reply("vesk_scan_json", scan, NULL);

  snprintf(request, sizeof request, "{\"root\":\"%s/Library/Caches\"}", resolved);
  char *children = vesk_scan_children_json(request);
  CHECK(children != NULL && strstr(children, "com.example.app") != NULL);
  check_reply("vesk_scan_children_json", children, NULL);
  /* An empty root gets a normal reply with the reason under skipped, not an error object. */
  check_reply("vesk_scan_children_json(empty root)", vesk_scan_children_json("{\"root\":\"\"}"),
              "{\"items\":[],\"skipped\":[\"root 为空\"]}");

  check_reply("vesk_scan_targets_json", vesk_scan_targets_json("{\"computeSizes\":false}"), NULL);
  uint64_t total = 0;
  check_reply("vesk_scan_targets_with_progress",
              vesk_scan_targets_with_progress("{\"budgetMs\":20000}", on_progress, &total), NULL);
  check_reply("vesk_scan_targets_with_progress(no callback)",
              vesk_scan_targets_with_progress("{\"computeSizes\":false}", NULL, NULL), NULL);
  check_reply("vesk_target_apps_json", vesk_target_apps_json(), NULL);
  check_reply("vesk_scan_installed_json", vesk_scan_installed_json("{\"computeSizes\":false}"), NULL);
  check_reply("vesk_system_rules_json", vesk_system_rules_json(), NULL);
  check_reply("vesk_scan_system_json", vesk_scan_system_json("{\"budgetMs\":2500}"), NULL);
  /* With no wanted text any object or array passes, an error reply included. */
  check_reply("vesk_plan_rule_execution_json",
              vesk_plan_rule_execution_json("{\"ruleId\":\"no-such-rule\"}"), NULL);
  check_reply("vesk_plan_execution_json",
              vesk_plan_execution_json("{\"plan\":{\"items\":[],\"skipped\":[]}}"), NULL);
  snprintf(request, sizeof request, "{\"path\":\"%s\"}", path);
  check_reply("vesk_recheck_json", vesk_recheck_json(request), NULL);
  check_reply("vesk_name_variants", vesk_name_variants("Example App"), NULL);
  check_reply("vesk_candidate_paths", vesk_candidate_paths("com.example.app", "Example App"), NULL);
  check_reply("vesk_scan_app_json",
              vesk_scan_app_json("{\"bundleId\":\"com.example.app\",\"appName\":\"Example App\"}"),
              NULL);

  /* FTW_DEPTH hands over a folder after its contents, without which remove_entry would fail on it;
     FTW_PHYS keeps the walk from following links out of the tree. 16 limits the directories held
     open at once. */
  nftw(resolved, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  return 0;
}
