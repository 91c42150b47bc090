// The command table against the command vocabulary: every name with its mode and its
// arguments in the order taken, and, through the real dispatcher, the exact answers when an
// argument is missing, of the wrong type or fine.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "ipc/command_table.h"
#include "ipc/dispatcher.h"
#include "ipc/json_quote.h"
#include "state/user_path_grant.h"
#include "tests/command_payloads.h"
#include "tests/scratch_dir.h"
#include "tests/state_stand_in.h"

namespace {

using namespace pelk_lib::ipc;
using pelk_test::payload;

struct Expected {
  std::string_view name;
  std::string_view signature;  // "mode | arg, arg?: type, ..." or "mode | none"
};

// clang-format off
const std::vector<Expected> kVocabulary = {
    {"models_dir_path", "sync | app, kind?: LocalModelKind"},
    {"models_inspect", "async | state, path: text"},
    {"models_downloads_active", "async | state"},
    {"models_download_cancel", "async | state, downloadId: text"},
    {"models_download_start", "async | app, state, request: DownloadStartArgs"},
    {"models_hf_list_files", "async | state, repo: text"},
    {"models_hf_search", "async | state, request: HfSearchArgs"},
    {"models_delete_local", "async | state, filename: text, modelKind?: LocalModelKind"},
    {"models_list_local", "async | state"},
    {"image_preset_cancel", "async | state, abortId: text"},
    {"image_preset_prefetch", "async | state, app, spec: PresetSpec, abortId: text"},
    {"image_preset_cache_delete", "async | app, spec: PresetSpec"},
    {"image_preset_cache_list", "async | app"},
    {"image_preset_catalog", "sync | none"},
    {"image_preset_cache_status", "async | app, spec: PresetSpec"},
    {"chat_local_abort", "async | state, abortId: text"},
    {"local_model_memory_analysis", "async | args: LocalModelMemoryAnalysisArgs"},
    {"local_runtime_plan", "async | args: LocalRuntimePlanArgs"},
    {"remote_models_list", "async | state, args: RemoteModelsListArgs"},
    {"pelk_update_channel_switch", "async | app, channel: text"},
    {"pelk_update_relaunch", "sync | app"},
    {"remote_image_generate", "async | state, args: RemoteImageGenerateArgs"},
    {"audio_tts", "async | state, args: AudioTtsArgs"},
    {"audio_stt", "async | state, args: AudioSttArgs"},
    {"lan_remote_client_diagnostic_close", "async | state, reportId?: text"},
    {"lan_remote_client_note_asset_add", "async | app, state, request: NoteAssetPersistIntent"},
    {"lan_remote_client_chat_cancel", "async | state, request: LANRemoteChatCancelRequest"},
    {"lan_remote_client_chat_btw", "async | app, state, request: LANRemoteBtwStreamRequest"},
    {"lan_remote_client_chat_auto_user", "async | app, state, request: LANRemoteConversationStreamRequest"},
    {"lan_remote_client_chat_video", "async | app, state, request: LANRemotePromptStreamRequest"},
    {"lan_remote_client_chat_image", "async | app, state, request: LANRemotePromptStreamRequest"},
    {"lan_remote_client_chat_retry", "async | app, state, request: LANRemoteConversationStreamRequest"},
    {"lan_remote_client_chat_send", "async | app, state, request: LANRemoteChatSendRequest"},
    {"lan_remote_client_call", "async | app, state, request: LANRemoteClientCallRequest"},
    {"lan_remote_client_list_conversations", "async | state"},
    {"lan_remote_client_health", "async | state"},
    {"lan_remote_client_disconnect", "async | state"},
    {"lan_remote_client_connect", "async | app, state, request: LANRemoteClientConnectRequest"},
    {"lan_remote_client_discover", "async | state"},
    {"lan_remote_client_status", "async | state"},
    {"lan_remote_diagnostic_close", "async | state, reportId?: text"},
    {"lan_remote_diagnostic_show", "async | state, report: any JSON value"},
    {"lan_remote_revoke_session", "async | state, sessionId: text"},
    {"lan_remote_disable", "async | state"},
    {"lan_remote_enable", "async | state"},
    {"lan_remote_clear_password", "async | state"},
    {"lan_remote_set_display_name", "async | state, displayName: text"},
    {"lan_remote_set_password", "async | state, password: text"},
    {"lan_remote_status", "async | state"},
    {"sync_import_recovery", "async | state, phrase: text"},
    {"sync_export_recovery", "async | state"},
    {"sync_republish", "async | app, state"},
    {"sync_disable", "async | state"},
    {"sync_enable", "async | state"},
    {"sync_status", "async | state"},
    {"storage_initialize", "async | app, state"},
    {"database_encryption_import_recovery", "async | state, phrase: text"},
    {"database_encryption_export_recovery", "async | none"},
    {"database_encryption_disable", "async | app, state"},
    {"database_encryption_enable", "async | app, state"},
    {"database_encryption_status", "async | state"},
    {"system_info", "async | state"},
    {"report_renderer_error", "sync | label: text, message: text"},
    {"disk_available_bytes", "async | path: text"},
    {"database_reset", "async | state"},
    {"database_backup_restore", "async | app, state, request: DatabaseBackupRequest"},
    {"database_backup_delete", "async | state, request: DatabaseBackupRequest"},
    {"database_backup_create", "async | app, state"},
    {"database_backups_list", "async | state"},
    {"config_write", "async | state, document: any JSON value, secretMutations?: list of ConfigSecretMutation"},
    {"config_read", "async | state"},
    {"runtime_correlation_id", "sync | scope: text"},
    {"runtime_capabilities", "sync | none"},
    {"conversations_password_change", "async | state, request: ConversationPasswordChangeIntent"},
    {"conversations_password_verify", "async | state, request: PasswordVerifyRequest"},
    {"conversations_prepare_abort", "async | conversationId: text"},
    {"conversations_prepare", "async | state, conversationId: text"},
    {"conversations_update_settings", "async | state, request: ConversationSettingsUpdateIntent"},
    {"conversations_delete_cleanup", "async | state, request: DeleteRequest"},
    {"conversations_move_to_folder", "async | state, request: ConversationMoveIntent"},
    {"conversations_set_pinned", "async | state, request: ConversationSetPinnedIntent"},
    {"conversations_rename", "async | state, request: ConversationRenameIntent"},
    {"conversation_folders_delete", "async | state, request: DeleteFolderRequest"},
    {"conversation_folders_move", "async | state, request: ConversationFolderMoveIntent"},
    {"conversation_folders_rename", "async | state, request: ConversationFolderRenameIntent"},
    {"conversation_folders_create", "async | state, request: ConversationFolderCreateIntent"},
    {"conversation_folders_list", "async | state"},
    {"conversations_fork", "async | state, request: ConversationForkIntent"},
    {"conversations_create", "async | state, request: ConversationCreateIntent"},
    {"conversations_list", "async | state"},
    {"messages_delete", "async | state, conversationId: text, messageId: text"},
    {"messages_global_search_index_status", "async | state"},
    {"messages_search_global", "async | state, query: text, limit?: unsigned integer"},
    {"messages_search", "async | state, conversationId: text, query: text, limit?: unsigned integer"},
    {"messages_context_get", "async | state, conversationId: text, messageId: text"},
    {"library_list", "async | state, request: LibraryListRequest"},
    {"messages_list", "async | state, conversationId: text"},
    {"conversation_state_compact", "async | state, app, request: ConversationStateCompactRequest"},
    {"assistant_media_turn_run", "async | state, app, request: MediaTurnRunRequest"},
    {"assistant_auto_user_generate", "async | state, app, request: AutoUserGenerateRequest"},
    {"saju_ganji_reverse_lookup_run", "async | state, request: SajuGanjiReverseLookupRunRequest"},
    {"saju_lunar_date_candidates_run", "sync | state, request: SajuLunarDateCandidatesRunRequest"},
    {"saju_calculation_run", "async | state, request: SajuCalculationRunRequest"},
    {"assistant_tool_run", "async | state, app, request: AssistantToolRunRequest"},
    {"assistant_turn_run", "async | state, app, request: AssistantTurnRunRequest"},
    {"saju_report_start", "async | state, app, request: SajuReportStartRequest"},
    {"report_template_delete", "sync | state, generator: text, id: text"},
    {"report_template_save", "sync | state, template: ReportTemplate"},
    {"report_templates_list", "sync | state, generator: text"},
    {"conversation_state_get", "async | state, request: ConversationStateReadRequest"},
    {"media_stack_default_set", "async | state, conversationId: text, stackId: text, messageId: text"},
    {"media_stack_defaults_list", "async | state, conversationId: text"},
    {"prompt_history_search", "async | state, request: PromptHistorySearchRequest"},
    {"prompt_history_record", "async | state, request: PromptHistoryRecordIntent"},
    {"assistant_done_notification_show", "sync | app, title: text, body: text"},
    {"kg_message_graphs", "async | state, request: MessageGraphsRequest"},
    {"kg_conversation_graph_for_messages", "async | state, request: ConversationGraphForMessagesRequest"},
    {"kg_conversation_graph", "async | state, request: ConversationGraphRequest"},
    {"doc_record_remove", "async | state, request: DocRemoveRequest"},
    {"doc_read_bytes", "async | app, state, conversationId: text, filename: text"},
    {"conversation_export_file", "async | destinationPath: text, contents: text"},
    {"asset_export_file", "async | state, kind: AssetKind, relativePath: text, destinationPath: text"},
    {"citations_list", "async | state, request: CitationPresentationRequest"},
    {"citations_resolve", "async | state, request: CitationResolveRequest"},
    {"notes_move_to_folder", "async | state, request: NoteUiMoveRequest"},
    {"note_folders_delete", "async | state, request: NoteFolderDeleteRequest"},
    {"note_folders_move", "async | state, request: NoteFolderMoveIntent"},
    {"note_folders_rename", "async | state, request: NoteFolderRenameIntent"},
    {"note_folders_create", "async | state, request: NoteFolderCreateIntent"},
    {"note_folders_list", "async | state"},
    {"note_search_index_status", "async | state"},
    {"note_search", "async | state, request: NoteUiSearchRequest"},
    {"note_assets_delete", "async | state, request: NoteAssetDeleteIntent"},
    {"note_assets_persist", "async | state, request: NoteAssetPersistIntent"},
    {"note_assets_get_data", "async | state, id: text"},
    {"note_assets_get", "async | state, id: text"},
    {"note_assets_list", "async | state, noteId: text"},
    {"note_bookmarks_replace", "async | state, request: NoteBookmarksReplaceIntent"},
    {"note_bookmarks_list", "async | state, noteId: text"},
    {"notes_set_pinned", "async | state, request: NoteSetPinnedIntent"},
    {"notes_delete", "async | state, request: NoteDeleteRequest"},
    {"notes_update", "async | state, request: NoteUiUpdateIntent"},
    {"notes_create", "async | state, request: NoteUiCreateIntent"},
    {"notes_get", "async | state, id: text"},
    {"notes_list", "async | state"},
    {"note_wiki_patch_dismiss", "async | state, request: NoteIdIntent"},
    {"note_wiki_patch_accept", "async | state, request: NoteIdIntent"},
    {"note_wiki_patch_propose", "async | state, request: NoteWikiPatchProposeIntent"},
    {"note_wiki_draft_accept", "async | state, request: NoteWikiDraftAcceptIntent"},
    {"note_wiki_draft_generate", "async | state, app, request: NoteWikiDraftGenerateRequest"},
    {"note_wiki_draft_refresh", "async | state, request: NoteIdIntent"},
    {"note_wiki_draft_create", "async | state, request: NoteWikiDraftCreateIntent"},
    {"note_link_candidate_mute", "async | state, request: NoteLinkCandidateMuteIntent"},
    {"note_link_candidate_status_update", "async | state, request: NoteLinkCandidateStatusIntent"},
    {"note_link_candidate_accept", "async | state, request: NoteIdIntent"},
    {"note_wiki_follow_page", "async | state, request: NoteWikiFollowPageRequest"},
    {"note_wiki_issue_status_update", "async | state, request: NoteWikiIssueUpdateIntent"},
    {"note_wiki_active_constraints", "async | state, request: NoteWikiActiveConstraintsRequest"},
    {"note_wiki_read_selection", "async | state, request: NoteWikiReadSelectionIntent"},
    {"note_wiki_page_read", "async | state, request: NoteWikiPageReadRequest"},
    {"note_wiki_page_search", "async | state, request: NoteWikiPageSearchRequest"},
    {"note_wiki_panel_refresh", "async | state, request: NoteWikiPanelRefreshIntent"},
    {"note_wiki_panel_read", "async | state, request: NoteWikiPanelReadRequest"},
    {"note_wiki_graph_follow", "async | state, request: NoteWikiGraphFollowIntent"},
    {"note_wiki_graph_read", "async | state, request: NoteWikiGraphReadIntent"},
    {"note_generation_receipt_ack", "async | state, jobId: text"},
    {"note_generation_active", "async | state"},
    {"usage_operation_run_record", "async | state, request: UsageOperationRunRecordRequest"},
    {"usage_event_record", "async | state, request: UsageEventRecordRequest"},
    {"usage_view_interval_record", "async | state, request: UsageViewIntervalRecordRequest"},
    {"usage_session_end", "async | state, request: UsageSessionEndRequest"},
    {"usage_session_record", "async | state, request: UsageSessionRecordRequest"},
    {"usage_telemetry_snapshot", "async | state"},
    {"usage_install_id_get_or_create", "async | state"},
};
// clang-format on

std::string signature(const CommandInfo& info) {
  std::string out = info.mode == Mode::Sync ? "sync |" : "async |";
  bool first = true;
  for (const auto& a : info.args()) {
    out += first ? " " : ", ";
    first = false;
    out += a.key;
    if (a.optional) out += "?";
    switch (a.type) {
      case ArgType::App:
      case ArgType::State: break;
      case ArgType::Text: out += ": text"; break;
      case ArgType::Unsigned: out += ": unsigned integer"; break;
      case ArgType::AnyJson: out += ": any JSON value"; break;
      case ArgType::Record: out += fmt::format(": {}", a.record); break;
      case ArgType::RecordList: out += fmt::format(": list of {}", a.record); break;
    }
  }
  if (first) out += " none";
  return out;
}

std::string frame_error(std::string_view text) {
  std::string quoted;
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return R"({"ok":false,"error":")" + quoted + "\"}";
}

class CommandTable : public ::testing::Test {
 protected:
  CommandTable() : dispatcher_([this](std::function<void()> t) { boost::asio::post(pool_, std::move(t)); }) {
    register_commands(dispatcher_);
  }

  std::string call(std::string_view name, std::string args, bool bytes = false) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    const bool handled = dispatcher_.dispatch(Call{std::string(name), std::move(args), bytes}, nullptr, states_,
                                              [promise](Outcome o) { promise->set_value(envelope(o)); });
    if (!handled) return "not handled";
    return answer.get();
  }

  // What a command without a body answers once its arguments were read.
  static std::string placeholder_answer(const CommandInfo& info) {
    if (const auto refusal = pelk_test::user_path_refusal(info); !refusal.empty())
      return R"({"ok":false,"error":)" + refusal + "}";
    if (info.notes_feature && !pelk_lib::context::kNotesEnabled)
      return R"({"ok":false,"error":{"kind":"unavailable","message":"Notes are only available in dev-channel builds."}})";
    return fmt::format(R"({{"ok":false,"error":{{"kind":"not-implemented","message":"{}"}}}})", info.name);
  }

  boost::asio::thread_pool pool_{4};
  pelk_lib::state::StateManager states_;
  Dispatcher dispatcher_;
};

TEST_F(CommandTable, NamesModesAndArgumentsInOrder) {
  ASSERT_EQ(command_table().size(), kVocabulary.size());
  for (const auto& e : kVocabulary) {
    const CommandInfo* info = find_command(e.name);
    ASSERT_NE(info, nullptr) << e.name;
    EXPECT_EQ(signature(*info), e.signature) << e.name;
    EXPECT_TRUE(dispatcher_.contains(e.name)) << e.name;
  }
}

TEST_F(CommandTable, OwnersAndTheNotesFeature) {
  std::map<Owner, int> owners;
  for (const auto& info : command_table()) {
    ++owners[info.owner];
    // Every notes-feature command belongs to the notes commands and needs the state.
    if (info.notes_feature) {
      EXPECT_EQ(info.owner, Owner::NotesCommands) << info.name;
      EXPECT_EQ(info.args().front().type, ArgType::State) << info.name;
    }
  }
  const std::map<Owner, int> expected = {
      {Owner::NotesCommands, 53},       {Owner::ConversationCommands, 40}, {Owner::LanAndSyncCommands, 31},
      {Owner::ModelCommands, 24},       {Owner::StorageAdministration, 14}, {Owner::UsageStatistics, 7},
      {Owner::Configuration, 4},        {Owner::Shell, 1},
  };
  EXPECT_EQ(owners, expected);
}

// With every argument well formed, a command without a body names itself (or, for a notes
// command of a stable build, answers unavailable); optional arguments may be left out or null.
TEST_F(CommandTable, CompletePayloadReachesTheCommand) {
  states_.manage(pelk_test::state_stand_in());
  for (const auto& info : command_table()) {
    if (info.implemented()) continue;
    EXPECT_EQ(call(info.name, payload(info)), placeholder_answer(info)) << info.name << " " << payload(info);
    for (const auto& a : info.args()) {
      if (!a.optional) continue;
      EXPECT_EQ(call(info.name, payload(info, a.key)), placeholder_answer(info)) << info.name << " without " << a.key;
      EXPECT_EQ(call(info.name, payload(info, {}, a.key, "null")), placeholder_answer(info))
          << info.name << " with null " << a.key;
    }
  }
}

// Each required payload argument left out, or given a value of the wrong JSON type, is the
// answer: before the not-implemented and unavailable answers, and before the body.
TEST_F(CommandTable, ArgumentFailuresComeFirst) {
  states_.manage(pelk_test::state_stand_in());
  for (const auto& info : command_table()) {
    for (const auto& a : info.args()) {
      if (!a.from_payload()) continue;
      if (!a.optional) {
        EXPECT_EQ(call(info.name, payload(info, a.key)),
                  frame_error(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                                          a.key, info.name, info.name, a.key)))
            << info.name << " without " << a.key;
      }
      std::string_view expecting;
      switch (a.type) {
        case ArgType::Text: expecting = "a string"; break;
        case ArgType::Unsigned: expecting = "u64"; break;
        case ArgType::RecordList: expecting = "a sequence"; break;
        default: continue;  // any JSON value, and records until their owners read them
      }
      EXPECT_EQ(call(info.name, payload(info, {}, a.key, "true")),
                frame_error(fmt::format("invalid args `{}` for command `{}`: invalid type: boolean `true`, expected {}",
                                        a.key, info.name, expecting)))
          << info.name << " with a boolean " << a.key;
    }
  }
}

// Before start-up hands the state over, commands that take it fail at that argument; the
// others read their payload as usual.
TEST_F(CommandTable, StateNotYetManaged) {
  for (const auto& info : command_table()) {
    const auto args = info.args();
    const bool takes_state = std::any_of(args.begin(), args.end(), [](const ArgSpec& a) { return a.type == ArgType::State; });
    if (takes_state) {
      EXPECT_EQ(call(info.name, payload(info)),
                frame_error(fmt::format("state not managed for key `state` of command `{}`", info.name)))
          << info.name;
    } else if (!info.implemented()) {
      EXPECT_EQ(call(info.name, payload(info)), placeholder_answer(info)) << info.name;
    }
  }
}

// A raw-bytes payload fails the first payload argument; commands without one still run.
TEST_F(CommandTable, BytesPayload) {
  states_.manage(pelk_test::state_stand_in());
  for (const auto& info : command_table()) {
    const auto args = info.args();
    const auto first = std::find_if(args.begin(), args.end(), [](const ArgSpec& a) { return a.from_payload(); });
    if (first != args.end()) {
      EXPECT_EQ(call(info.name, "", true),
                frame_error(fmt::format("invalid args `{}` for command `{}`: command {} expected a value for key {} "
                                        "but the IPC call used a bytes payload",
                                        first->key, info.name, info.name, first->key)))
          << info.name;
    } else if (!info.implemented()) {
      EXPECT_EQ(call(info.name, "", true), placeholder_answer(info)) << info.name;
    }
  }
}

TEST_F(CommandTable, ReaderMessages) {
  states_.manage(pelk_test::state_stand_in());
  struct Case {
    std::string_view name, args, expected;
  };
  const std::vector<Case> cases = {
      // Only the first bad argument in declaration order is reported.
      {"messages_search", "{}",
       "invalid args `conversationId` for command `messages_search`: command messages_search missing required key "
       "conversationId"},
      {"messages_search", R"({"conversationId":"c"})",
       "invalid args `query` for command `messages_search`: command messages_search missing required key query"},
      {"messages_search", R"({"conversationId":"c","query":"q","limit":-1})",
       "invalid args `limit` for command `messages_search`: invalid value: integer `-1`, expected u64"},
      {"messages_search", R"({"conversationId":"c","query":"q","limit":1.5})",
       "invalid args `limit` for command `messages_search`: invalid type: floating point `1.5`, expected u64"},
      {"messages_delete", R"({"conversationId":5,"messageId":[]})",
       "invalid args `conversationId` for command `messages_delete`: invalid type: integer `5`, expected a string"},
      {"models_inspect", R"({"path":null})",
       "invalid args `path` for command `models_inspect`: invalid type: null, expected a string"},
      {"config_write", R"({"document":null,"secretMutations":{"a":1}})",
       "invalid args `secretMutations` for command `config_write`: invalid type: map, expected a sequence"},
      // A payload that is not an object has no members.
      {"models_inspect", R"(["path"])",
       "invalid args `path` for command `models_inspect`: command models_inspect missing required key path"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, std::string(c.args)), frame_error(c.expected)) << c.name << " " << c.args;

  // Of a key given twice the last one counts; a required JSON value may be null.
  EXPECT_EQ(call("messages_search", R"({"conversationId":"c","query":1,"query":"q"})"),
            R"({"ok":false,"error":{"kind":"not-implemented","message":"messages_search"}})");
  EXPECT_EQ(call("config_write", R"({"document":null})"),
            R"({"ok":false,"error":{"kind":"not-implemented","message":"config_write"}})");
}

// The commands that name a file on disk check it against the user path grant after their
// arguments were read and before anything else: a path the user chose in a dialog, or one
// under the data directory, reaches the command; any other is refused.
TEST_F(CommandTable, UserPathArgumentsPassTheGrantFirst) {
  std::map<std::string_view, std::string_view> guarded;
  for (const auto& info : command_table())
    if (!info.user_path_arg.empty()) guarded[info.name] = info.user_path_arg;
  const std::map<std::string_view, std::string_view> expected = {{"asset_export_file", "destinationPath"},
                                                                 {"conversation_export_file", "destinationPath"},
                                                                 {"disk_available_bytes", "path"},
                                                                 {"models_inspect", "path"}};
  EXPECT_EQ(guarded, expected);

  namespace fs = std::filesystem;
  const fs::path root = fs::canonical(pelk_test::make_scratch_dir("command-user-paths"));
  fs::create_directories(root / "data");
  fs::create_directories(root / "picked");
  pelk_lib::state::UserPathGrant::install_process_data_dir(root / "data");
  ASSERT_TRUE(pelk_lib::state::process_chosen_paths()->add(root / "picked" / "model.gguf",
                                                           pelk_lib::state::ChosenKind::File));
  states_.manage(pelk_test::state_stand_in());
  const auto quoted = [](const fs::path& p) { return pelk_lib::ipc::json_quote(p.string()); };
  const auto refused = [](const fs::path& p) {
    return fmt::format(R"({{"ok":false,"error":{{"kind":"invalid-input","message":"path not allowed: {}"}}}})",
                       p.string());
  };
  struct Case {
    std::string name, args, answer;
  };
  const std::vector<Case> cases = {
      {"disk_available_bytes", R"({"path":)" + quoted(root / "data") + "}", ""},
      {"disk_available_bytes", R"({"path":)" + quoted(root) + "}", refused(root)},
      {"models_inspect", R"({"path":)" + quoted(root / "picked/model.gguf") + "}", ""},
      {"models_inspect", R"({"path":)" + quoted(root / "picked/other.gguf") + "}", refused(root / "picked/other.gguf")},
      {"conversation_export_file", R"({"destinationPath":)" + quoted(root / "data/../chat.md") + R"(,"contents":""})",
       refused(root / "data/../chat.md")},
      {"conversation_export_file", R"({"destinationPath":"","contents":""})",
       R"({"ok":false,"error":{"kind":"invalid-input","message":"path is empty"}})"},
      {"asset_export_file",
       R"({"kind":"image","relativePath":"a.png","destinationPath":)" + quoted(root / "data/out.png") + "}", ""},
  };
  for (const auto& c : cases) {
    std::string answer = c.answer;
    if (answer.empty())  // the grant let the path through
      answer = fmt::format(R"({{"ok":false,"error":{{"kind":"not-implemented","message":"{}"}}}})", c.name);
    EXPECT_EQ(call(c.name, c.args), answer) << c.name << " " << c.args;
  }
  pelk_lib::state::UserPathGrant::install_process_data_dir({});
  fs::remove_all(root);
}

// models_dir_path over a real data directory: the models folder with its kind folders, or
// one kind's folder; the kind is read as its JSON form before the command runs.
TEST_F(CommandTable, ModelsDirPath) {
  namespace fs = std::filesystem;
  const fs::path root = fs::canonical(pelk_test::make_scratch_dir("models-dir-path"));
  const fs::path data = root / "data";
  ::setenv("PELK_DATA_DIR", data.c_str(), 1);
  const auto value = [](const fs::path& p) { return R"({"ok":true,"value":)" + pelk_lib::ipc::json_quote(p.string()) + "}"; };
  struct Case {
    std::string args, answer;
  };
  const std::vector<Case> cases = {
      {"{}", value(data / "models")},
      {R"({"kind":null})", value(data / "models")},
      {R"({"kind":"image"})", value(data / "models/image")},
      {R"({"kind":"embedding"})", value(data / "models/embedding")},
      {R"({"kind":"Chat"})",
       frame_error("invalid args `kind` for command `models_dir_path`: unknown variant `Chat`, expected one of "
                   "`chat`, `embedding`, `image`")},
      {R"({"kind":5})",
       frame_error("invalid args `kind` for command `models_dir_path`: expected value")},
  };
  for (const auto& c : cases) EXPECT_EQ(call("models_dir_path", c.args), c.answer) << c.args;
  for (const char* kind : {"chat", "embedding", "image"}) EXPECT_TRUE(fs::is_directory(data / "models" / kind)) << kind;

  // A file where a folder belongs fails with the folder's own message.
  const fs::path blocked = root / "blocked";
  fs::create_directories(blocked / "models");
  std::ofstream(blocked / "models" / "embedding") << "not a folder";
  ::setenv("PELK_DATA_DIR", blocked.c_str(), 1);
  EXPECT_EQ(call("models_dir_path", R"({"kind":"chat"})"),
            R"({"ok":false,"error":{"kind":"internal","message":"mkdir model kind dirs: Not a directory"}})");
  std::ofstream(root / "flat") << "a file";
  ::setenv("PELK_DATA_DIR", (root / "flat" / "data").c_str(), 1);
  EXPECT_EQ(call("models_dir_path", "{}"),
            R"({"ok":false,"error":{"kind":"internal","message":"mkdir models dir: Not a directory"}})");
  ::unsetenv("PELK_DATA_DIR");
  fs::remove_all(root);
}

TEST_F(CommandTable, ImagePresetCatalogAndRelaunch) {
  const std::string catalog = call("image_preset_catalog", "{}");
  EXPECT_TRUE(catalog.starts_with(
      R"({"ok":true,"value":[{"kind":"stable_diffusion_1_4","requiresWeight":false,"expectedDownloadBytes":4300000000,"downloadHint":"~4.3 GB"},)"))
      << catalog;
  EXPECT_TRUE(catalog.ends_with(
      R"({"kind":"anima","requiresWeight":true,"expectedDownloadBytes":12000000000,"downloadHint":"~12 GB"}]})"))
      << catalog;
  // Without an application to restart, the relaunch cannot be scheduled.
  EXPECT_EQ(call("pelk_update_relaunch", "{}"),
            R"({"ok":false,"error":{"kind":"internal","message":"failed to schedule Pelk relaunch: no running application"}})");
}

}  // namespace
