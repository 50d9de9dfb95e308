# The self-protection driver (the stand-in, spdriver.sys) as an auto-start kernel driver service per brand
# whose devices the installation uses, and the product's antivirus service executable (the stand-in) in the
# program folder.
#   orvik  service ksnsp (the first brand's devices), OrvikSvc.exe
#   zel    service zelsp (the second brand's devices), ZELSvc.exe
#   pyx    both services: trust queries of a Pyx process go to the second brand's devices and its dump
#          notifications to the first brand's. Pyx has no antivirus service, so no service executable.
# Each service trusts the brand's program folder. A refresh restores the default steering values, clears
# the counters and restarts the driver with the new file.

sp_windows_program_folder="C:\\Program Files\\$company\\$product"

sp_service_state() {  # prints the state word of sc query (RUNNING, STOPPED, ...)
  wine sc query "$1" 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'
}

sp_wait_for_state() {  # service, state: waits up to 10 s
  local i
  for i in $(seq 1 100); do
    [ "$(sp_service_state "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  echo "prefix: service $1 did not reach $2" >&2
  return 1
}

sp_install_driver() {  # service name, brand number (1 or 2)
  local service=$1 number=$2
  local key="HKLM\\System\\CurrentControlSet\\Services\\$service"
  local image="$system_folder/drivers/$service.sys"
  if [ "$(sp_service_state "$service")" = RUNNING ]; then
    wine sc stop "$service" >/dev/null 2>&1 || true
    sp_wait_for_state "$service" STOPPED
  fi
  mkdir -p "$system_folder/drivers"
  # Replace the file by renaming, never by writing into it: a driver host may still map the old one.
  cp -f "$bin/spdriver.sys" "$image.new"
  mv -f "$image.new" "$image"
  if ! wine reg query "$key" /v ImagePath >/dev/null 2>&1; then
    wine sc create "$service" type= kernel start= demand \
      binPath= "C:\\windows\\system32\\drivers\\$service.sys" >/dev/null
  fi
  # Auto-start (Start 2), so that the driver is there in every Wine session of the prefix; sc config
  # start= auto does not change the value under Wine.
  wine_reg add "$key" /v Start /t REG_DWORD /d 2 /f
  wine_reg add "$key" /v Brand /t REG_DWORD /d "$number" /f
  wine_reg add "$key" /v TrustedFolders /t REG_MULTI_SZ /d "$sp_windows_program_folder" /f
  local value
  for value in Devices TrustedProcessIds Answer AnswerLength TrustStatus DumpStatus \
               TrustQueries LastQueriedProcessId DumpNotifications; do
    wine_reg delete "$key" /v "$value" /f || true
  done
  wine sc start "$service" >/dev/null 2>&1 || true
  sp_wait_for_state "$service" RUNNING
}

case "$brand" in
  orvik) sp_install_driver ksnsp 1 ;;
  zel) sp_install_driver zelsp 2 ;;
  pyx) sp_install_driver zelsp 2; sp_install_driver ksnsp 1 ;;
esac

case "$brand" in
  orvik) cp -f "$bin/OrvikSvc.exe" "$program_folder/" ;;
  zel) cp -f "$bin/ZELSvc.exe" "$program_folder/" ;;
esac
