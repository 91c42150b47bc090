#include "ipc/command_table.h"

#include <algorithm>

#include "commands/image_presets.h"
#include "commands/models.h"
#include "commands/shell_commands.h"
#include "commands/updates.h"
#include "llm/local_model_kind.h"
#include "context/app_context.h"
#include "state/user_path_grant.h"

namespace pelk_lib::ipc {
namespace {

constexpr Mode Sync = Mode::Sync;
constexpr Mode Async = Mode::Async;
constexpr Owner Models = Owner::ModelCommands;
constexpr Owner LanSync = Owner::LanAndSyncCommands;
constexpr Owner Storage = Owner::StorageAdministration;
constexpr Owner Config = Owner::Configuration;
constexpr Owner Conversations = Owner::ConversationCommands;
constexpr Owner Notes = Owner::NotesCommands;
constexpr Owner Usage = Owner::UsageStatistics;
constexpr Owner Shell = Owner::Shell;

constexpr CommandInfo cmd(std::string_view name, Mode mode, Owner owner, std::initializer_list<ArgSpec> args,
                          Body body = nullptr) {
  CommandInfo info{name, mode, owner};
  std::copy(args.begin(), args.end(), info.arg_slots.begin());
  info.arg_count = args.size();
  info.body = body;
  return info;
}

// A command of the notes feature, which stable-channel builds switch off.
constexpr CommandInfo notes_cmd(std::string_view name, Mode mode, Owner owner, std::initializer_list<ArgSpec> args,
                                Body body = nullptr) {
  CommandInfo info = cmd(name, mode, owner, args, body);
  info.notes_feature = true;
  return info;
}

// A command whose argument `key` is a path on disk named by the page.
constexpr CommandInfo with_user_path(CommandInfo info, std::string_view key) {
  info.user_path_arg = key;
  return info;
}

// Supplied arguments (app, state) come first, then the payload keys, each in the order in
// which the command takes them.
constexpr std::array<CommandInfo, 174> kCommands = {{
    cmd("models_dir_path", Sync, Models, {app(), typed_record<llm::registry::LocalModelKind>("kind", kOptional)},
        commands::models::models_dir_path),
    with_user_path(cmd("models_inspect", Async, Models, {state(), text("path")}), "path"),
    cmd("models_downloads_active", Async, Models, {state()}),
    cmd("models_download_cancel", Async, Models, {state(), text("downloadId")}),
    cmd("models_download_start", Async, Models, {app(), state(), record("request", "DownloadStartArgs")}),
    cmd("models_hf_list_files", Async, Models, {state(), text("repo")}),
    cmd("models_hf_search", Async, Models, {state(), record("request", "HfSearchArgs")}),
    cmd("models_delete_local", Async, Models,
        {state(), text("filename"), typed_record<llm::registry::LocalModelKind>("modelKind", kOptional)}),
    cmd("models_list_local", Async, Models, {state()}),
    cmd("image_preset_cancel", Async, Models, {state(), text("abortId")}),
    cmd("image_preset_prefetch", Async, Models, {state(), app(), record("spec", "PresetSpec"), text("abortId")}),
    cmd("image_preset_cache_delete", Async, Models, {app(), record("spec", "PresetSpec")}),
    cmd("image_preset_cache_list", Async, Models, {app()}),
    cmd("image_preset_catalog", Sync, Models, {}, commands::image_presets::image_preset_catalog),
    cmd("image_preset_cache_status", Async, Models, {app(), record("spec", "PresetSpec")}),
    cmd("chat_local_abort", Async, Models, {state(), text("abortId")}),
    cmd("local_model_memory_analysis", Async, Models, {record("args", "LocalModelMemoryAnalysisArgs")}),
    cmd("local_runtime_plan", Async, Models, {record("args", "LocalRuntimePlanArgs")}),
    cmd("remote_models_list", Async, Models, {state(), record("args", "RemoteModelsListArgs")}),
    cmd("pelk_update_channel_switch", Async, Models, {app(), text("channel")}),
    cmd("pelk_update_relaunch", Sync, Models, {app()}, commands::updates::pelk_update_relaunch),
    cmd("remote_image_generate", Async, Models, {state(), record("args", "RemoteImageGenerateArgs")}),
    cmd("audio_tts", Async, Models, {state(), record("args", "AudioTtsArgs")}),
    cmd("audio_stt", Async, Models, {state(), record("args", "AudioSttArgs")}),
    cmd("lan_remote_client_diagnostic_close", Async, LanSync, {state(), text("reportId", kOptional)}),
    cmd("lan_remote_client_note_asset_add", Async, LanSync,
        {app(), state(), record("request", "NoteAssetPersistIntent")}),
    cmd("lan_remote_client_chat_cancel", Async, LanSync, {state(), record("request", "LANRemoteChatCancelRequest")}),
    cmd("lan_remote_client_chat_btw", Async, LanSync, {app(), state(), record("request", "LANRemoteBtwStreamRequest")}),
    cmd("lan_remote_client_chat_auto_user", Async, LanSync,
        {app(), state(), record("request", "LANRemoteConversationStreamRequest")}),
    cmd("lan_remote_client_chat_video", Async, LanSync,
        {app(), state(), record("request", "LANRemotePromptStreamRequest")}),
    cmd("lan_remote_client_chat_image", Async, LanSync,
        {app(), state(), record("request", "LANRemotePromptStreamRequest")}),
    cmd("lan_remote_client_chat_retry", Async, LanSync,
        {app(), state(), record("request", "LANRemoteConversationStreamRequest")}),
    cmd("lan_remote_client_chat_send", Async, LanSync, {app(), state(), record("request", "LANRemoteChatSendRequest")}),
    cmd("lan_remote_client_call", Async, LanSync, {app(), state(), record("request", "LANRemoteClientCallRequest")}),
    cmd("lan_remote_client_list_conversations", Async, LanSync, {state()}),
    cmd("lan_remote_client_health", Async, LanSync, {state()}),
    cmd("lan_remote_client_disconnect", Async, LanSync, {state()}),
    cmd("lan_remote_client_connect", Async, LanSync,
        {app(), state(), record("request", "LANRemoteClientConnectRequest")}),
    cmd("lan_remote_client_discover", Async, LanSync, {state()}),
    cmd("lan_remote_client_status", Async, LanSync, {state()}),
    cmd("lan_remote_diagnostic_close", Async, LanSync, {state(), text("reportId", kOptional)}),
    cmd("lan_remote_diagnostic_show", Async, LanSync, {state(), any_json("report")}),
    cmd("lan_remote_revoke_session", Async, LanSync, {state(), text("sessionId")}),
    cmd("lan_remote_disable", Async, LanSync, {state()}),
    cmd("lan_remote_enable", Async, LanSync, {state()}),
    cmd("lan_remote_clear_password", Async, LanSync, {state()}),
    cmd("lan_remote_set_display_name", Async, LanSync, {state(), text("displayName")}),
    cmd("lan_remote_set_password", Async, LanSync, {state(), text("password")}),
    cmd("lan_remote_status", Async, LanSync, {state()}),
    cmd("sync_import_recovery", Async, LanSync, {state(), text("phrase")}),
    cmd("sync_export_recovery", Async, LanSync, {state()}),
    cmd("sync_republish", Async, LanSync, {app(), state()}),
    cmd("sync_disable", Async, LanSync, {state()}),
    cmd("sync_enable", Async, LanSync, {state()}),
    cmd("sync_status", Async, LanSync, {state()}),
    cmd("storage_initialize", Async, Storage, {app(), state()}),
    cmd("database_encryption_import_recovery", Async, Storage, {state(), text("phrase")}),
    cmd("database_encryption_export_recovery", Async, Storage, {}),
    cmd("database_encryption_disable", Async, Storage, {app(), state()}),
    cmd("database_encryption_enable", Async, Storage, {app(), state()}),
    cmd("database_encryption_status", Async, Storage, {state()}),
    cmd("system_info", Async, Storage, {state()}),
    cmd("report_renderer_error", Sync, Storage, {text("label"), text("message")}, commands::report_renderer_error),
    with_user_path(cmd("disk_available_bytes", Async, Storage, {text("path")}), "path"),
    cmd("database_reset", Async, Storage, {state()}),
    cmd("database_backup_restore", Async, Storage, {app(), state(), record("request", "DatabaseBackupRequest")}),
    cmd("database_backup_delete", Async, Storage, {state(), record("request", "DatabaseBackupRequest")}),
    cmd("database_backup_create", Async, Storage, {app(), state()}),
    cmd("database_backups_list", Async, Storage, {state()}),
    cmd("config_write", Async, Config,
        {state(), any_json("document"), record_list("secretMutations", "ConfigSecretMutation", kOptional)}),
    cmd("config_read", Async, Config, {state()}),
    cmd("runtime_correlation_id", Sync, Config, {text("scope")}, commands::runtime_correlation_id),
    cmd("runtime_capabilities", Sync, Config, {}, commands::runtime_capabilities),
    cmd("conversations_password_change", Async, Conversations,
        {state(), record("request", "ConversationPasswordChangeIntent")}),
    cmd("conversations_password_verify", Async, Conversations, {state(), record("request", "PasswordVerifyRequest")}),
    cmd("conversations_prepare_abort", Async, Conversations, {text("conversationId")}),
    cmd("conversations_prepare", Async, Conversations, {state(), text("conversationId")}),
    cmd("conversations_update_settings", Async, Conversations,
        {state(), record("request", "ConversationSettingsUpdateIntent")}),
    cmd("conversations_delete_cleanup", Async, Conversations, {state(), record("request", "DeleteRequest")}),
    cmd("conversations_move_to_folder", Async, Conversations, {state(), record("request", "ConversationMoveIntent")}),
    cmd("conversations_set_pinned", Async, Conversations, {state(), record("request", "ConversationSetPinnedIntent")}),
    cmd("conversations_rename", Async, Conversations, {state(), record("request", "ConversationRenameIntent")}),
    cmd("conversation_folders_delete", Async, Conversations, {state(), record("request", "DeleteFolderRequest")}),
    cmd("conversation_folders_move", Async, Conversations,
        {state(), record("request", "ConversationFolderMoveIntent")}),
    cmd("conversation_folders_rename", Async, Conversations,
        {state(), record("request", "ConversationFolderRenameIntent")}),
    cmd("conversation_folders_create", Async, Conversations,
        {state(), record("request", "ConversationFolderCreateIntent")}),
    cmd("conversation_folders_list", Async, Conversations, {state()}),
    cmd("conversations_fork", Async, Conversations, {state(), record("request", "ConversationForkIntent")}),
    cmd("conversations_create", Async, Conversations, {state(), record("request", "ConversationCreateIntent")}),
    cmd("conversations_list", Async, Conversations, {state()}),
    cmd("messages_delete", Async, Conversations, {state(), text("conversationId"), text("messageId")}),
    cmd("messages_global_search_index_status", Async, Conversations, {state()}),
    cmd("messages_search_global", Async, Conversations, {state(), text("query"), unsigned_int("limit", kOptional)}),
    cmd("messages_search", Async, Conversations,
        {state(), text("conversationId"), text("query"), unsigned_int("limit", kOptional)}),
    cmd("messages_context_get", Async, Conversations, {state(), text("conversationId"), text("messageId")}),
    cmd("library_list", Async, Notes, {state(), record("request", "LibraryListRequest")}),
    cmd("messages_list", Async, Conversations, {state(), text("conversationId")}),
    cmd("conversation_state_compact", Async, Conversations,
        {state(), app(), record("request", "ConversationStateCompactRequest")}),
    cmd("assistant_media_turn_run", Async, Conversations, {state(), app(), record("request", "MediaTurnRunRequest")}),
    cmd("assistant_auto_user_generate", Async, Conversations,
        {state(), app(), record("request", "AutoUserGenerateRequest")}),
    cmd("saju_ganji_reverse_lookup_run", Async, Conversations,
        {state(), record("request", "SajuGanjiReverseLookupRunRequest")}),
    cmd("saju_lunar_date_candidates_run", Sync, Conversations,
        {state(), record("request", "SajuLunarDateCandidatesRunRequest")}),
    cmd("saju_calculation_run", Async, Conversations, {state(), record("request", "SajuCalculationRunRequest")}),
    cmd("assistant_tool_run", Async, Conversations, {state(), app(), record("request", "AssistantToolRunRequest")}),
    cmd("assistant_turn_run", Async, Conversations, {state(), app(), record("request", "AssistantTurnRunRequest")}),
    cmd("saju_report_start", Async, Conversations, {state(), app(), record("request", "SajuReportStartRequest")}),
    cmd("report_template_delete", Sync, Conversations, {state(), text("generator"), text("id")}),
    cmd("report_template_save", Sync, Conversations, {state(), record("template", "ReportTemplate")}),
    cmd("report_templates_list", Sync, Conversations, {state(), text("generator")}),
    cmd("conversation_state_get", Async, Conversations, {state(), record("request", "ConversationStateReadRequest")}),
    cmd("media_stack_default_set", Async, Conversations,
        {state(), text("conversationId"), text("stackId"), text("messageId")}),
    cmd("media_stack_defaults_list", Async, Conversations, {state(), text("conversationId")}),
    cmd("prompt_history_search", Async, Conversations, {state(), record("request", "PromptHistorySearchRequest")}),
    cmd("prompt_history_record", Async, Conversations, {state(), record("request", "PromptHistoryRecordIntent")}),
    cmd("assistant_done_notification_show", Sync, Shell,
        {app(), text("title"), text("body")}, commands::assistant_done_notification_show),
    cmd("kg_message_graphs", Async, Notes, {state(), record("request", "MessageGraphsRequest")}),
    cmd("kg_conversation_graph_for_messages", Async, Notes,
        {state(), record("request", "ConversationGraphForMessagesRequest")}),
    cmd("kg_conversation_graph", Async, Notes, {state(), record("request", "ConversationGraphRequest")}),
    cmd("doc_record_remove", Async, Notes, {state(), record("request", "DocRemoveRequest")}),
    cmd("doc_read_bytes", Async, Notes, {app(), state(), text("conversationId"), text("filename")}),
    with_user_path(cmd("conversation_export_file", Async, Notes, {text("destinationPath"), text("contents")}),
                   "destinationPath"),
    with_user_path(cmd("asset_export_file", Async, Notes,
                       {state(), record("kind", "AssetKind"), text("relativePath"), text("destinationPath")}),
                   "destinationPath"),
    cmd("citations_list", Async, Notes, {state(), record("request", "CitationPresentationRequest")}),
    cmd("citations_resolve", Async, Notes, {state(), record("request", "CitationResolveRequest")}),
    notes_cmd("notes_move_to_folder", Async, Notes, {state(), record("request", "NoteUiMoveRequest")}),
    notes_cmd("note_folders_delete", Async, Notes, {state(), record("request", "NoteFolderDeleteRequest")}),
    notes_cmd("note_folders_move", Async, Notes, {state(), record("request", "NoteFolderMoveIntent")}),
    notes_cmd("note_folders_rename", Async, Notes, {state(), record("request", "NoteFolderRenameIntent")}),
    notes_cmd("note_folders_create", Async, Notes, {state(), record("request", "NoteFolderCreateIntent")}),
    notes_cmd("note_folders_list", Async, Notes, {state()}),
    notes_cmd("note_search_index_status", Async, Notes, {state()}),
    notes_cmd("note_search", Async, Notes, {state(), record("request", "NoteUiSearchRequest")}),
    notes_cmd("note_assets_delete", Async, Notes, {state(), record("request", "NoteAssetDeleteIntent")}),
    notes_cmd("note_assets_persist", Async, Notes, {state(), record("request", "NoteAssetPersistIntent")}),
    notes_cmd("note_assets_get_data", Async, Notes, {state(), text("id")}),
    notes_cmd("note_assets_get", Async, Notes, {state(), text("id")}),
    notes_cmd("note_assets_list", Async, Notes, {state(), text("noteId")}),
    notes_cmd("note_bookmarks_replace", Async, Notes, {state(), record("request", "NoteBookmarksReplaceIntent")}),
    notes_cmd("note_bookmarks_list", Async, Notes, {state(), text("noteId")}),
    notes_cmd("notes_set_pinned", Async, Notes, {state(), record("request", "NoteSetPinnedIntent")}),
    notes_cmd("notes_delete", Async, Notes, {state(), record("request", "NoteDeleteRequest")}),
    notes_cmd("notes_update", Async, Notes, {state(), record("request", "NoteUiUpdateIntent")}),
    notes_cmd("notes_create", Async, Notes, {state(), record("request", "NoteUiCreateIntent")}),
    notes_cmd("notes_get", Async, Notes, {state(), text("id")}),
    notes_cmd("notes_list", Async, Notes, {state()}),
    notes_cmd("note_wiki_patch_dismiss", Async, Notes, {state(), record("request", "NoteIdIntent")}),
    notes_cmd("note_wiki_patch_accept", Async, Notes, {state(), record("request", "NoteIdIntent")}),
    notes_cmd("note_wiki_patch_propose", Async, Notes, {state(), record("request", "NoteWikiPatchProposeIntent")}),
    notes_cmd("note_wiki_draft_accept", Async, Notes, {state(), record("request", "NoteWikiDraftAcceptIntent")}),
    notes_cmd("note_wiki_draft_generate", Async, Notes,
        {state(), app(), record("request", "NoteWikiDraftGenerateRequest")}),
    notes_cmd("note_wiki_draft_refresh", Async, Notes, {state(), record("request", "NoteIdIntent")}),
    notes_cmd("note_wiki_draft_create", Async, Notes, {state(), record("request", "NoteWikiDraftCreateIntent")}),
    notes_cmd("note_link_candidate_mute", Async, Notes, {state(), record("request", "NoteLinkCandidateMuteIntent")}),
    notes_cmd("note_link_candidate_status_update", Async, Notes,
        {state(), record("request", "NoteLinkCandidateStatusIntent")}),
    notes_cmd("note_link_candidate_accept", Async, Notes, {state(), record("request", "NoteIdIntent")}),
    notes_cmd("note_wiki_follow_page", Async, Notes, {state(), record("request", "NoteWikiFollowPageRequest")}),
    notes_cmd("note_wiki_issue_status_update", Async, Notes, {state(), record("request", "NoteWikiIssueUpdateIntent")}),
    notes_cmd("note_wiki_active_constraints", Async, Notes,
        {state(), record("request", "NoteWikiActiveConstraintsRequest")}),
    notes_cmd("note_wiki_read_selection", Async, Notes, {state(), record("request", "NoteWikiReadSelectionIntent")}),
    notes_cmd("note_wiki_page_read", Async, Notes, {state(), record("request", "NoteWikiPageReadRequest")}),
    notes_cmd("note_wiki_page_search", Async, Notes, {state(), record("request", "NoteWikiPageSearchRequest")}),
    notes_cmd("note_wiki_panel_refresh", Async, Notes, {state(), record("request", "NoteWikiPanelRefreshIntent")}),
    notes_cmd("note_wiki_panel_read", Async, Notes, {state(), record("request", "NoteWikiPanelReadRequest")}),
    notes_cmd("note_wiki_graph_follow", Async, Notes, {state(), record("request", "NoteWikiGraphFollowIntent")}),
    notes_cmd("note_wiki_graph_read", Async, Notes, {state(), record("request", "NoteWikiGraphReadIntent")}),
    notes_cmd("note_generation_receipt_ack", Async, Notes, {state(), text("jobId")}),
    notes_cmd("note_generation_active", Async, Notes, {state()}),
    cmd("usage_operation_run_record", Async, Usage, {state(), record("request", "UsageOperationRunRecordRequest")}),
    cmd("usage_event_record", Async, Usage, {state(), record("request", "UsageEventRecordRequest")}),
    cmd("usage_view_interval_record", Async, Usage, {state(), record("request", "UsageViewIntervalRecordRequest")}),
    cmd("usage_session_end", Async, Usage, {state(), record("request", "UsageSessionEndRequest")}),
    cmd("usage_session_record", Async, Usage, {state(), record("request", "UsageSessionRecordRequest")}),
    cmd("usage_telemetry_snapshot", Async, Usage, {state()}),
    cmd("usage_install_id_get_or_create", Async, Usage, {state()}),
}};

Outcome not_implemented(const CommandContext& ctx) {
  return error::CommandError::not_implemented(std::string(ctx.command));
}

Outcome notes_unavailable(const CommandContext&) {
  return error::CommandError::unavailable(std::string(kNotesUnavailable));
}

}  // namespace

std::span<const CommandInfo> command_table() { return kCommands; }

const CommandInfo* find_command(std::string_view name) {
  for (const auto& info : kCommands)
    if (info.name == name) return &info;
  return nullptr;
}

void register_commands(Dispatcher& dispatcher) {
  for (const auto& info : kCommands) {
    Body body = info.body ? info.body : not_implemented;
    if (info.notes_feature && !context::kNotesEnabled) body = notes_unavailable;
    if (info.user_path_arg.empty()) {
      dispatcher.add(std::string(info.name), info.mode, info.args(), body);
      continue;
    }
    // The page may name only paths the user chose in a dialog or data of the program's own.
    dispatcher.add(std::string(info.name), info.mode, info.args(),
                   [body, key = info.user_path_arg](const CommandContext& ctx) -> Outcome {
                     const std::string* path = ctx.args.text(key);
                     if (auto granted = state::UserPathGrant::process().check(path ? *path : std::string());
                         !granted)
                       return std::move(granted.error());
                     return body(ctx);
                   });
  }
}

}  // namespace pelk_lib::ipc
