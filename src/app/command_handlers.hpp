/*
 * Gives the command handlers one shape: the shared context and the call's arguments go in, JSON or
 * an error comes out. With identical signatures, one kind of table row can hold any of them. A
 * command with nothing to report, such as delete_song, succeeds with JSON null, so null must not
 * be read as a failure.
 */
#pragma once

#include "app/args.hpp"
#include "util/result.hpp"

// One handler per command of the table in commands.cpp. Each subsystem's
// adapters decode the arguments, call the typed function and encode the result.
namespace app {

// A forward declaration is enough while the context is passed by reference; a file that reads its
// members must include app_context.hpp.
struct AppContext;

Result<json> cmd_get_monitors(AppContext& ctx, const Args& args);
Result<json> cmd_project_slide(AppContext& ctx, const Args& args);
Result<json> cmd_project_image(AppContext& ctx, const Args& args);
// JSON null means there is no current slide; failing to find out is an error instead.
Result<json> cmd_get_current_slide(AppContext& ctx, const Args& args);
Result<json> cmd_close_projection(AppContext& ctx, const Args& args);
Result<json> cmd_prewarm_projection(AppContext& ctx, const Args& args);
Result<json> cmd_reset_projection_window(AppContext& ctx, const Args& args);
Result<json> cmd_list_system_fonts(AppContext& ctx, const Args& args);
Result<json> cmd_guide_section_exists(AppContext& ctx, const Args& args);
// Needs a database that is already registered and does not create one: it answers with the
// collections, the settings and the sync state in one object.
Result<json> cmd_init_database(AppContext& ctx, const Args& args);
// `limit` and `offset` may be left out; `query` and `category` may not, though they can be empty
// strings as far as decoding goes.
Result<json> cmd_search_songs(AppContext& ctx, const Args& args);
Result<json> cmd_add_song(AppContext& ctx, const Args& args);
Result<json> cmd_update_song(AppContext& ctx, const Args& args);
Result<json> cmd_delete_song(AppContext& ctx, const Args& args);
Result<json> cmd_save_setting(AppContext& ctx, const Args& args);
Result<json> cmd_sync_songs_cmd(AppContext& ctx, const Args& args);
Result<json> cmd_import_setlist(AppContext& ctx, const Args& args);
Result<json> cmd_get_last_sync_time(AppContext& ctx, const Args& args);
Result<json> cmd_set_auto_sync_enabled(AppContext& ctx, const Args& args);
Result<json> cmd_get_auto_sync_enabled(AppContext& ctx, const Args& args);
// A lookup that finds no path succeeds with null, so callers need not treat a missing audio file
// as an error.
Result<json> cmd_get_cached_audio_path(AppContext& ctx, const Args& args);
Result<json> cmd_download_audio(AppContext& ctx, const Args& args);
Result<json> cmd_save_projection_background(AppContext& ctx, const Args& args);
Result<json> cmd_save_clock_background(AppContext& ctx, const Args& args);
Result<json> cmd_delete_clock_background(AppContext& ctx, const Args& args);
Result<json> cmd_list_images(AppContext& ctx, const Args& args);
Result<json> cmd_import_images(AppContext& ctx, const Args& args);
Result<json> cmd_delete_image(AppContext& ctx, const Args& args);
Result<json> cmd_set_images_archived(AppContext& ctx, const Args& args);
Result<json> cmd_add_tag_to_images(AppContext& ctx, const Args& args);
Result<json> cmd_remove_tag_from_images(AppContext& ctx, const Args& args);
Result<json> cmd_set_image_tags(AppContext& ctx, const Args& args);
Result<json> cmd_list_gallery_tags(AppContext& ctx, const Args& args);
Result<json> cmd_create_gallery_tag(AppContext& ctx, const Args& args);
Result<json> cmd_rename_gallery_tag(AppContext& ctx, const Args& args);
Result<json> cmd_delete_gallery_tag(AppContext& ctx, const Args& args);
Result<json> cmd_remote_start(AppContext& ctx, const Args& args);
Result<json> cmd_remote_stop(AppContext& ctx, const Args& args);
Result<json> cmd_remote_status(AppContext& ctx, const Args& args);
Result<json> cmd_remote_set_password(AppContext& ctx, const Args& args);
Result<json> cmd_remote_set_interface(AppContext& ctx, const Args& args);
Result<json> cmd_remote_list_interfaces(AppContext& ctx, const Args& args);
Result<json> cmd_remote_list_devices(AppContext& ctx, const Args& args);
Result<json> cmd_remote_kick_device(AppContext& ctx, const Args& args);
Result<json> cmd_remote_kick_all(AppContext& ctx, const Args& args);
Result<json> cmd_remote_publish_snapshot(AppContext& ctx, const Args& args);
Result<json> cmd_remote_ack(AppContext& ctx, const Args& args);
Result<json> cmd_log_action(AppContext& ctx, const Args& args);
Result<json> cmd_report_boot_error(AppContext& ctx, const Args& args);
// Null stands for no report, which differs from failing to check for one.
Result<json> cmd_check_crash_report(AppContext& ctx, const Args& args);
Result<json> cmd_dismiss_crash_report(AppContext& ctx, const Args& args);
Result<json> cmd_send_crash_report(AppContext& ctx, const Args& args);
Result<json> cmd_track_event(AppContext& ctx, const Args& args);
Result<json> cmd_flush_telemetry(AppContext& ctx, const Args& args);
Result<json> cmd_send_feedback(AppContext& ctx, const Args& args);
Result<json> cmd_check_connectivity(AppContext& ctx, const Args& args);
// Null means that no skew value could be obtained; a measured skew of zero arrives as the number
// 0.
Result<json> cmd_get_clock_skew_secs(AppContext& ctx, const Args& args);
Result<json> cmd_spike_report(AppContext& ctx, const Args& args);
// The arguments are decoded first, then the call ends in an error whatever they hold.
Result<json> cmd_spike_start(AppContext& ctx, const Args& args);
Result<json> cmd_get_platform(AppContext& ctx, const Args& args);
Result<json> cmd_check_channel_update(AppContext& ctx, const Args& args);
Result<json> cmd_download_and_replace_appimage(AppContext& ctx, const Args& args);
Result<json> cmd_download_and_replace_exe(AppContext& ctx, const Args& args);
Result<json> cmd_download_dmg(AppContext& ctx, const Args& args);
Result<json> cmd_launch_and_exit(AppContext& ctx, const Args& args);
// Succeeds with null and touches nothing, so a page can call it without knowing the platform.
Result<json> cmd_cleanup_old_exe(AppContext& ctx, const Args& args);
Result<json> cmd_mount_and_open_dmg(AppContext& ctx, const Args& args);

}
