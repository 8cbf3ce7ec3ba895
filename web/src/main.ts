// The page's entry: each feature's styles in the order they layer, then boot.
import "./shell/shell.css";
import "./account/account.css";
import "./home/home.css";
import "./answer/answer.css";
import "./tasks/tasks.css";
import "./redline/screen/redline.css";
import "./research/screen/research.css";
import "./playbooks/screen/playbooks.css";
import "./project/screen/project.css";
import "./settings/settings.css";
import { boot } from "./boot";

void boot();
