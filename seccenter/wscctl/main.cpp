// wscctl: the stand-in Security Center's view and hand. Its commands, options and output are stable:
// tests and developers read them.
#include <windows.h>

#include "commands.h"
#include "common/text.h"
#include "output.h"
#include "request.h"

namespace seccenter {

namespace {

// Printed by the help command and also handed to control_tool_main. The words listed here are
// matched by hand-written code in request.cpp, so a command or option changed there must be
// changed here too. In this raw string quotes and backslashes need no escape, but a closing
// parenthesis directly followed by a double quote would end it early. The text starts right after
// the opening parenthesis so that the output has no blank first line.
constexpr const wchar_t* usage_text =
    LR"(usage: wscctl COMMAND [ARGUMENTS]

Shows what products told Security Center, and acts as Security Center does.

  wscctl status [--json]
      The Security Center service, the IsDefaultProductEnforced answer and the registered providers,
      one record per product (the registering process's image) and kind:
      kind (av, as, fw), display name, path, state (on, off, snoozed, expired), signatures (up_to_date,
      out_of_date), scan, settings and protection-update substatus (not_set, no_action,
      action_recommended, action_needed), default-product requests and last change; "-" where nothing
      was reported. Then the products' WMI instances (Windows 5.x and 6.0 without a service pack), if
      any: namespace, class, instanceGuid and each property with its variant type and value.
      --json prints the same as one JSON object; each provider also has its instance_guid and
      reporting_image. Windows' own products are shown where Windows shows them (root\SecurityCenter2,
      the product list), not here.
  wscctl journal [--json | --clear]
      Every call made to Security Center, one a line:
      TIME PID TID INTERFACE.METHOD(ARGUMENTS) = RESULT
      (a refused call adds " refused: " and why); --json prints it as a JSON array (a refused call's
      object adds "refused"); --clear empties it.
  wscctl script show
      The scripts, the IsDefaultProductEnforced answer and, when they are set, the caller check (off)
      and the states given to Windows' own products.
  wscctl script TARGET pending N
      Answer E_PENDING (0x8000000A) to the next N calls of TARGET.
  wscctl script TARGET fail N HRESULT
      Answer HRESULT (0x80004005 or a decimal) to the next N calls of TARGET, after its pending answers.
  wscctl script TARGET delay MS
      Delay every call of TARGET by MS milliseconds (0 ends the delay).
  wscctl script TARGET clear
      Forget the script of TARGET.
      TARGET is a method (Register, Unregister, UpdateStatus, InitiateOfflineCleaning,
      NotifyUserForNearExpiration, MakeDefaultProductRequest, IsDefaultProductEnforced,
      UpdateScanSubstatus, UpdateSettingsSubstatus, UpdateProtectionUpdateSubstatus) for every interface,
      or INTERFACE.METHOD for one interface (IWscAVStatus, IWscAVStatus3, IWscAVStatus4, IWscASStatus,
      IWscFWStatus), e.g. IWscASStatus.UpdateStatus. A call uses the script of INTERFACE.METHOD before
      that of METHOD.
      The WMI methods are scripted the same way:
      ConnectServer, GetObject, PutInstance, DeleteInstance, SpawnInstance and Put, of the interfaces
      IWbemLocator, IWbemServices and IWbemClassObject, e.g. IWbemServices.DeleteInstance; Put(PROPERTY)
      scripts the Put of one property only (Put(enabled)), before the script of Put.
  wscctl script clear
      Forget every script.
  wscctl script forget av|as|fw [--guid GUID]
      Forget the registrations of a kind (or the one with that instance GUID), as a Windows update may.
  wscctl script windows defender|firewall on|off|snoozed|expired|absent|auto
      The state of Windows' own product: Windows Defender (on while WinDefend runs; from Windows 8 on
      off while another antivirus reports on) or Windows Firewall (on); absent: Windows lists none;
      auto: as Windows has it again.
  wscctl script enforced yes|no
      What IsDefaultProductEnforced answers (no until set).
  wscctl script caller-check on|off
      Whether Register, Unregister, UpdateStatus and the substatus calls are taken only from a process
      whose image is linked with FORCE_INTEGRITY and signed by a trusted signer (on until turned off;
      a refused call answers E_ACCESSDENIED, 0x80070005). Off lets ad-hoc tools in.
  wscctl service stop|start|disable|enable [--demand]|status
      Stop or start the Security Center service wscsvc (waiting for it), disable it (Start 4),
      enable it (automatic start, Start 2; with --demand, start on demand, Start 3), or show its
      state. Disabling or enabling does not stop or start it.
  wscctl reset
      Forget every provider, WMI instance, script and setting (the caller check is on again, Windows'
      own products follow Windows again), empty the journal, enable and start wscsvc.
  wscctl act av|as|fw enable|disable|update|launch [--no-wait] [--guid GUID]
      Start the provider's registered executable as Security Center does: "PATH" /AV /disable
      (/AV, /AS or /FW by kind), wait for it and print its exit code; --no-wait returns once it started.
      With several providers of the kind, --guid names the one (its instance_guid).
  wscctl help | --help | -h
      This text; --help or -h anywhere on the command line prints it and does nothing else.

Exit codes: 0 done, 1 the command failed, 2 bad arguments.
)";

// The run_command overloads are the dispatch table: std::visit in run calls the one whose
// parameter is the request's type. A new kind of request needs an overload here, or the visit does
// not compile.
int run_command(const help_request&) {
    print(usage_text);
    return 0;
}
int run_command(const status_request& r) {
    return status_command(r);
}
// read_request has already refused --clear together with --json, so journal_command can test clear
// first and return without losing a request for JSON.
int run_command(const journal_request& r) {
    return journal_command(r);
}
// A target in the request already has the spelling of the tables in request.cpp, whatever case the
// user typed.
int run_command(const script_request& r) {
    return script_command(r);
}
// The demand flag can be set only together with the enable action, since read_service refuses it
// elsewhere.
int run_command(const service_request& r) {
    return service_command(r);
}
int run_command(const reset_request& r) {
    return reset_command(r);
}
// The result tells whether the provider's program could be started. The exit code of that program
// is printed but not returned, so a program that ends with 5 still gives 0 here.
int run_command(const act_request& r) {
    return act_command(r);
}

// Arguments are read completely before a command runs, so a bad one raises usage_error before
// anything has been changed. For "act av disable", read_request gives an act_request with kind av
// and request "disable", and the visit leads through run_command to act_command.
int run(const arguments& args) {
    return std::visit([](const auto& request) { return run_command(request); }, read_request(args));
}

}  // namespace

}  // namespace seccenter

// The wide entry point keeps paths and names in UTF-16 from the start. usage_error and
// command_error are not caught in run; they pass up to control_tool_main, which is given the usage
// text for that reason.
int wmain(int argc, wchar_t** argv) {
    return standin::control_tool_main(L"wscctl", seccenter::usage_text, argc, argv, seccenter::run);
}
