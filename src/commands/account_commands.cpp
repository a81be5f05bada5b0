/*
 * Binds the account and OAuth-client commands to the table and implements the account operations
 * behind them. Each operation hands the token store to an auth function and answers an auth
 * status. The status learns who is signed in through a lookup closure built per call, which goes
 * through the state's about lookup when one exists and otherwise asks Drive directly. Operations
 * that may change the signed-in account clear the Drive folder-listing cache before answering, so
 * a later listing is fetched for the new account.
 */
#include "commands/account_commands.h"

#include "auth/account_changes.h"
#include "auth/oauth_client_changes.h"
#include "commands/command_table.h"
#include "drive/about.h"

namespace zephlane {
namespace {

// Through the state's about lookup, so a status waits on Google only briefly (see about_lookup.h).
auth::SignedInUserLookup who_signed_in(AppState& state) {
  // The closure holds a reference to the state, so it must not outlive it; the generation reaches
  // only the about lookup, and the direct Drive request does not use it.
  return [&state](std::uint64_t generation) {
    const drive::DriveAbout about =
        state.about_lookup ? state.about_lookup->ask(generation) : drive::get_about(*state.drive);
    return auth::SignedInUser{about.email, about.name, about.photo, about.storage_used, about.storage_limit};
  };
}

// What every command that changes the signed-in account ends with.
auth::AuthStatus after_account_change(AppState& state) {
  drive::clear_folder_listing_cache(*state.drive);
  return account_status(state);
}

// Adapts an operation that needs only the state into a CommandFn that ignores the call's arguments
// and turns the status into JSON.
CommandFn answering_status(auth::AuthStatus (*command)(AppState&)) {
  return [command](const CommandArgs&, AppState& state) { return auth::auth_status_to_json(command(state)); };
}

}  // namespace

auth::AuthStatus account_status(AppState& state) {
  return auth::auth_status(*state.token_store, who_signed_in(state));
}

auth::AuthStatus start_oauth_login(AppState& state, const auth::SignInOptions& options) {
  const auth::SignInContext context{state.endpoints.oauth_auth_url, *state.url_opener, who_signed_in(state)};
  auth::AuthStatus status = auth::run_oauth_login(*state.token_store, context, options);
  // The cache is cleared after every login attempt, whatever its outcome, but the answer is the
  // status the login produced, not a fresh lookup.
  drive::clear_folder_listing_cache(*state.drive);
  return status;
}

auth::AuthStatus switch_google_account(AppState& state, std::string_view email) {
  // A switch that reports failure leaves the cache untouched and only answers the current status.
  if (!auth::switch_account(*state.token_store, email)) return account_status(state);
  return after_account_change(state);
}

auth::AuthStatus remove_google_account(AppState& state, std::string_view email) {
  auth::remove_account(*state.token_store, email);
  return after_account_change(state);
}

auth::AuthStatus sign_out(AppState& state) {
  auth::sign_out_active_account(*state.token_store);
  return after_account_change(state);
}

auth::AuthStatus reset_oauth_config(AppState& state) {
  auth::delete_custom_oauth_config(*state.token_store->db());
  return account_status(state);
}

void register_account_commands(CommandTable& table) {
  table.add("get_auth_status", answering_status(account_status));
  table.add("switch_google_account", [](const CommandArgs& args, AppState& state) {
    return auth::auth_status_to_json(switch_google_account(state, args.text("email")));
  });
  table.add("remove_google_account", [](const CommandArgs& args, AppState& state) {
    return auth::auth_status_to_json(remove_google_account(state, args.text("email")));
  });
  table.add("sign_out", answering_status(sign_out));
  table.add("save_oauth_config", [](const CommandArgs& args, AppState& state) {
    // Reading into locals fixes the order, so a call missing both keys reports clientId.
    std::string id = args.text("clientId");
    std::string secret = args.text("clientSecret");
    return auth::auth_status_to_json(
        auth::save_oauth_config(*state.token_store, {std::move(id), std::move(secret)}));
  });
  table.add("import_oauth_json", [](const CommandArgs& args, AppState& state) {
    return auth::auth_status_to_json(auth::import_oauth_json(*state.token_store, args.text("jsonContent")));
  });
  table.add("reset_oauth_config", answering_status(reset_oauth_config));
  table.add("start_oauth_login", [](const CommandArgs&, AppState& state) {
    return auth::auth_status_to_json(start_oauth_login(state));
  });
}

}  // namespace zephlane
